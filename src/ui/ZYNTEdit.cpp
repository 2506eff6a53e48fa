#include "ui/ZYNTEdit.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScopeGuard>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/AnalysisRunner.h"
#include "model/BlockText.h"
#include "model/GridCopy.h"
#include "model/Residuals.h"
#include "solvers/MethodRegistry.h"
#include "storage/Items.h"
#include "storage/SafeWriter.h"
#include "text/NumberText.h"
#include "ui/About.h"
#include "ui/ConvergencePlot.h"
#include "ui/AnalysisForm.h"
#include "ui/Dialogs.h"
#include "ui/IterationsDialog.h"
#include "ui/PortraitForm.h"
#include "ui/QtText.h"
#include "ui/RecentFiles.h"
#include "ui/ResidualsForm.h"
#include "ui/ZYNTGrid.h"
#include "ui/ZYNTProgr.h"
#include "ui/ZYNTThread.h"

namespace zynt {

namespace {

const QString kTitle = QString::fromUtf8(ApplicationTitle);
const QString kCloseQuestion = QStringLiteral("Желаете завершить работу в программе?");
const QString kResetQuestion = QStringLiteral("Хотите сбросить текущую конфигурацию системы?");
const QString kSaveChangesQuestion = QStringLiteral("Система изменена. Сохранить изменения?");
const QString kReplaceQuestion = QStringLiteral("Файл «%1» уже существует.\nЗаменить его?");
const QString kOrderRangeHint =
    QStringLiteral("Порядок системы — целое число от %1 до %2.").arg(SystemGrid::MinOrder).arg(SystemGrid::MaxOrder);
const QString kRunFinishedStatus = QStringLiteral("Расчет закончен");
const QString kEnlargeQuestion = QStringLiteral("Блок не помещается в систему порядка %1.\nУвеличить порядок до %2?");
const QString kBlockTooLarge = QStringLiteral("Блок не помещается: нужен порядок %1, а наибольший — %2.");
// The longest text Copy puts on the clipboard, which holds it again at two
// bytes a character; a spreadsheet pastes far fewer cells. Ctrl+A on a system
// of the largest order would be some 4.3 billion fields.
constexpr std::size_t kClipboardChars = std::size_t{256} << 20;
const QString kBlockTooLongToCopy =
    QStringLiteral("Блок %1 × %2 слишком велик для буфера обмена: его текст длиннее %3 МБ.\nВыделите блок поменьше.");
const QString kSaveSolutionTitle = QStringLiteral("Сохранить решение");
const QString kSolutionSaved = QStringLiteral("Решение записано в «%1»");

constexpr int kFirstIterativeMethod = 8;

const QStringList kPrecisions = {QStringLiteral("REAL"), QStringLiteral("DOUBLE"), QStringLiteral("EXTENDED")};

const QString kDenseFilter = QStringLiteral("Матрица ZYNT (*.mt)");
const QString kBandFilter = QStringLiteral("Ленточная матрица ZYNT (*.lmt)");
const QString kSparseFilter = QStringLiteral("Разреженная матрица ZYNT (*.rmt)");
const QString kTextFilter = QStringLiteral("Текстовый файл (*.txt)");
const QString kMatrixMarketFilter = QStringLiteral("Matrix Market (*.mtx)");
const QString kAllFilesFilter = QStringLiteral("Все файлы (*.*)");
const QStringList kSaveFilters = {kDenseFilter, kBandFilter, kSparseFilter, kTextFilter, kMatrixMarketFilter};
const QStringList kOpenFilters = kSaveFilters + QStringList{kAllFilesFilter};
constexpr int kInitialFilter = 1; // the band matrix

constexpr int kMaxRecentFiles = 4;

// The settings store and its values; every value is kept as a string.
const QString kSettingsSection = QStringLiteral("AutoSave");
const QString kWindowStateKey = QStringLiteral("WindowState");
const QString kTopKey = QStringLiteral("Top");
const QString kLeftKey = QStringLiteral("Left");
const QString kHeightKey = QStringLiteral("Height");
const QString kWidthKey = QStringLiteral("Width");
const QString kMethodKey = QStringLiteral("Method");
const QString kPressKey = QStringLiteral("Press");
const QString kLoadedFileKey = QStringLiteral("LoadedFile");
const QString kAutoSaveKey = QStringLiteral("AutoSave");
const QString kFileMenuKey = QStringLiteral("FileMenu");
// the iteration settings: numbers in the C notation, the shortest text that reads back to the same bits
const QString kOmegaKey = QStringLiteral("IterationOmega");
const QString kToleranceKey = QStringLiteral("IterationTolerance");
const QString kRelativeToleranceKey = QStringLiteral("IterationRelative");
const QString kMaxSweepsKey = QStringLiteral("IterationMaxSweeps");

constexpr int kDesignedLeft = 213;
constexpr int kDesignedTop = 110;
constexpr int kDesignedWidth = 572;
constexpr int kDesignedHeight = 365;

/// The busy cursor over the program's windows while the window's own thread
/// reads or writes a file, or copies or pastes a large block (where Show): a
/// large one takes seconds, during which the window takes no input. It is
/// sent to the display at once, since no event loop runs until the work is
/// done; a box that reports the outcome comes after it.
class BusyCursor {
public:
    explicit BusyCursor(bool Show = true) : shown_(Show) {
        if (!shown_) return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        QGuiApplication::sync();
    }
    ~BusyCursor() {
        if (shown_) QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool shown_;
};

// Blocks from this many fields (copied) or characters (pasted) on take a
// tenth of a second or more: a full order-2000 block takes 2 s to copy and
// 1 s to paste.
constexpr std::int64_t kBusyBlockFields = 256 << 10;
constexpr qsizetype kBusyPasteChars = qsizetype{4} << 20;

QString SettingPath(const QString& Key) { return kSettingsSection + QLatin1Char('/') + Key; }

int ReadInteger(const QSettings& Store, const QString& Key, int Default) {
    bool Ok = false;
    const int Value = Store.value(SettingPath(Key)).toString().trimmed().toInt(&Ok);
    return Ok ? Value : Default;
}

QString ReadString(const QSettings& Store, const QString& Key, const QString& Default) {
    const QVariant Value = Store.value(SettingPath(Key));
    if (!Value.isValid()) return Default;
    // A hand-written value with bare commas is read back as a list.
    if (Value.typeId() == QMetaType::QStringList) return Value.toStringList().join(QLatin1Char(','));
    return Value.toString();
}

/// The stored recent-file list; a bare comma-separated value comes back as a
/// list, whose elements are quoted again where they need it.
QString ReadRecentList(const QSettings& Store, const QString& Key) {
    const QVariant Value = Store.value(SettingPath(Key));
    if (Value.typeId() == QMetaType::QStringList) return JoinRecentList(Value.toStringList());
    return Value.isValid() ? Value.toString() : QString();
}

void WriteInteger(QSettings& Store, const QString& Key, int Value) {
    Store.setValue(SettingPath(Key), QString::number(Value));
}

void WriteString(QSettings& Store, const QString& Key, const QString& Value) {
    Store.setValue(SettingPath(Key), Value);
}

/// Restores a value when the scope ends, however it ends.
template <class T>
class Restorer {
public:
    Restorer(T& Target, T Value) : Target_(Target), Value_(std::move(Value)) {}
    ~Restorer() { Target_ = std::move(Value_); }
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;

private:
    T& Target_;
    T Value_;
};

} // namespace

TZYNTEditForm::TZYNTEditForm(QWidget* Parent, const QString& StartFile)
    : QMainWindow(Parent), StartFile_(StartFile) {
    setObjectName(QStringLiteral("TZYNTEditForm"));
    // the title alone until a file is open; "[*]" marks unsaved changes
    setWindowTitle(kTitle + QStringLiteral("[*]"));
    setGeometry(kDesignedLeft, kDesignedTop, kDesignedWidth, kDesignedHeight);
    // the start folder: the base of relative file names
    StartDir_ = QDir::currentPath();
    Files_ = std::make_unique<FileCommands>(StartDir_.toStdString(), DecimalSeparator());
    BuildControls();
    BuildMenu();
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    for (auto [Info, Name] : {std::pair{&OrderInfo, "OrderInfo"}, std::pair{&FilledInfo, "FilledInfo"},
                              std::pair{&FileInfo, "FileInfo"}}) {
        *Info = new QLabel(statusBar());
        (*Info)->setObjectName(QLatin1String(Name));
        statusBar()->addPermanentWidget(*Info);
    }
    // a message longer than the room its fields leave it is cut off: its whole text is the bar's tooltip
    connect(statusBar(), &QStatusBar::messageChanged, statusBar(), &QWidget::setToolTip);
    connect(GridModel_, &QAbstractItemModel::modelReset, this, &TZYNTEditForm::ScheduleSystemInfo);
    connect(GridModel_, &QAbstractItemModel::dataChanged, this, &TZYNTEditForm::ScheduleSystemInfo);
    // The row supplier of a run is made over its own snapshot (CalculItemClick).
    OpenSettings();
    // the ten methods, in the order of their indexes
    std::vector<std::string> Names;
    AddNames(MethodNames, Names);
    for (const std::string& Name : Names) MethodComboBox->addItem(Q(Name));
    // the settings: placement, method, precision, recent files, the last loaded file
    LoadSettings();
    // the history starts with the system the program opens on
    GridModel_->UndoStack().clear();
    SetUnmodified();
}

TZYNTEditForm::~TZYNTEditForm() {
    // The worker uses the grid snapshot, the progress window and this window's queue.
    StopCalculation();
    // An open cell editor hands its text to the grid when it loses the focus,
    // which the base class's teardown would cause after Grid_ has gone.
    SizeEdit->removeEventFilter(this);
    delete ZYNTGrid;
    ZYNTGrid = nullptr;
}

void TZYNTEditForm::BuildControls() {
    auto* Central = new QWidget(this);
    auto* Layout = new QVBoxLayout(Central);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(0);

    Panel1 = new QFrame(Central);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);

    SizeEdit = new QLineEdit(QStringLiteral("2"), Panel1);
    SizeEdit->setObjectName(QStringLiteral("SizeEdit"));
    SizeEdit->setToolTip(QStringLiteral("Порядок ZYNT"));
    SizeEdit->installEventFilter(this);
    connect(SizeEdit, &QLineEdit::textChanged, this,
            [this](const QString& Text) { Grid_.SetOrderText(Text.toStdString()); });

    QFont ComboFont = font();
    ComboFont.setPointSize(9);

    MethodComboBox = new QComboBox(Panel1);
    MethodComboBox->setObjectName(QStringLiteral("MethodComboBox"));
    MethodComboBox->setToolTip(QStringLiteral("Метод решения ZYNT"));
    MethodComboBox->setEditable(false);
    MethodComboBox->setFont(ComboFont);
    // as wide as its longest name, so no method is cut off
    MethodComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    PrecisComboBox = new QComboBox(Panel1);
    PrecisComboBox->setObjectName(QStringLiteral("PrecisComboBox"));
    PrecisComboBox->setToolTip(QStringLiteral("Точность расчета"));
    PrecisComboBox->setEditable(false);
    PrecisComboBox->setFont(ComboFont);
    PrecisComboBox->addItems(kPrecisions);
    PrecisComboBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(PrecisComboBox, &QComboBox::currentIndexChanged, this,
            [this] { Guarded(this, [this] { PrecisComboBoxChange(); }); });

    // The designed order left to right, each field with a label whose access key
    // focuses it (a screen reader names the field by it); a layout, so nothing is
    // cut off at any width or font size.
    SizeEdit->setMinimumWidth(std::max(57, SizeEdit->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12));
    SizeEdit->setMaximumWidth(SizeEdit->minimumWidth());
    auto* PanelLayout = new QHBoxLayout(Panel1);
    PanelLayout->setContentsMargins(8, 5, 8, 5);
    const auto AddField = [&](const QString& Caption, const char* Name, QWidget* Field) {
        auto* Label = new QLabel(Caption, Panel1);
        Label->setObjectName(QLatin1String(Name));
        Label->setBuddy(Field);
        PanelLayout->addWidget(Label);
        PanelLayout->addWidget(Field);
        PanelLayout->addSpacing(12);
    };
    AddField(QStringLiteral("&Порядок:"), "SizeLabel", SizeEdit);
    AddField(QStringLiteral("&Метод:"), "MethodLabel", MethodComboBox);
    AddField(QStringLiteral("&Точность:"), "PrecisLabel", PrecisComboBox);
    PanelLayout->addStretch(1);

    GridModel_ = new TZYNTGridModel(Grid_, this);
    GridModel_->SetSeparator(DecimalSeparator());
    // unsaved changes: the system differs from the one opened or saved last
    connect(&GridModel_->UndoStack(), &QUndoStack::cleanChanged, this, [this](bool Clean) { setWindowModified(!Clean); });
    GridModel_->SetFileHooks([this] { return Files_->CurrentFileName(); },
                             [this](const std::string& Name) {
                                 Files_->RestoreCurrentFile(Name);
                                 ShowCaption();
                             });
    // what the last run or command said no longer speaks for the system on screen
    connect(GridModel_, &TZYNTGridModel::SystemEdited, statusBar(), &QStatusBar::clearMessage);
    ZYNTGrid = new TZYNTGridView(Central);
    ZYNTGrid->setObjectName(QStringLiteral("ZYNTGrid"));
    ZYNTGrid->setModel(GridModel_);
    connect(GridModel_, &QAbstractItemModel::modelReset, this, &TZYNTEditForm::SyncOrderField);

    Layout->addWidget(Panel1);
    Layout->addWidget(ZYNTGrid, 1);
    setCentralWidget(Central);

    // reading order: order, method, precision, then the grid
    setTabOrder(SizeEdit, MethodComboBox);
    setTabOrder(MethodComboBox, PrecisComboBox);
    setTabOrder(PrecisComboBox, ZYNTGrid);
}

QAction* TZYNTEditForm::AddCommand(QMenu* Menu, const QString& Caption, const char* Name,
                                   void (TZYNTEditForm::*Handler)()) {
    auto* Action = new QAction(Caption, Menu ? static_cast<QObject*>(Menu) : static_cast<QObject*>(this));
    Action->setObjectName(QLatin1String(Name));
    if (Handler) connect(Action, &QAction::triggered, this, [this, Handler] { Guarded(this, [this, Handler] { (this->*Handler)(); }); });
    if (Menu)
        Menu->addAction(Action);
    else
        menuBar()->addAction(Action);
    return Action;
}

void TZYNTEditForm::BuildMenu() {
    menuBar()->setObjectName(QStringLiteral("MainMenu"));

    FileMenu = menuBar()->addMenu(QStringLiteral("&Файл"));
    FileMenu->setObjectName(QStringLiteral("FileMenu"));
    FileMenu->setSeparatorsCollapsible(false);
    AddCommand(FileMenu, QStringLiteral("Новый"), "NewItem", &TZYNTEditForm::NewItemClick);
    AddCommand(FileMenu, QStringLiteral("&Открыть"), "OpenItem", &TZYNTEditForm::OpenClick)
        ->setShortcut(QKeySequence(Qt::Key_F3));
    AddCommand(FileMenu, QStringLiteral("&Сохранить"), "SaveItem", &TZYNTEditForm::SaveItemClick)
        ->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    AddCommand(FileMenu, QStringLiteral("&Сохранить как"), "SaveAsItem", &TZYNTEditForm::SaveAsItemClick);
    AddCommand(FileMenu, QStringLiteral("Сохранить &решение…"), "SaveSolutionItem",
               &TZYNTEditForm::SaveSolutionItemClick);
    FileSepItem0 = FileMenu->addSeparator();
    FileSepItem0->setObjectName(QStringLiteral("FileSepItem0"));
    FileSepItem0->setVisible(false);
    FileSepItem1 = FileMenu->addSeparator();
    FileSepItem1->setObjectName(QStringLiteral("FileSepItem1"));
    AddCommand(FileMenu, QStringLiteral("Закрыть"), "CloseItem", &TZYNTEditForm::CloseItemClick);

    // The clipboard commands act on the grid: their keys work where the grid
    // has the focus, so Ctrl+C in the order field still copies its text.
    QMenu* EditMenu = menuBar()->addMenu(QStringLiteral("&Правка"));
    EditMenu->setObjectName(QStringLiteral("EditMenu"));
    QAction* UndoItem = GridModel_->UndoStack().createUndoAction(EditMenu, QStringLiteral("&Отменить"));
    UndoItem->setObjectName(QStringLiteral("UndoItem"));
    UndoItem->setShortcuts(QKeySequence::Undo);
    QAction* RedoItem = GridModel_->UndoStack().createRedoAction(EditMenu, QStringLiteral("&Повторить"));
    RedoItem->setObjectName(QStringLiteral("RedoItem"));
    RedoItem->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    EditMenu->addAction(UndoItem);
    EditMenu->addAction(RedoItem);
    EditMenu->addSeparator();
    const auto GridCommand = [&](const QString& Caption, const char* Name, void (TZYNTEditForm::*Handler)(),
                                 const QKeySequence& Keys) {
        QAction* Action = AddCommand(EditMenu, Caption, Name, Handler);
        Action->setShortcut(Keys);
        Action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        ZYNTGrid->addAction(Action);
        return Action;
    };
    GridCommand(QStringLiteral("Вы&резать"), "CutItem", &TZYNTEditForm::CutItemClick, QKeySequence::Cut);
    GridCommand(QStringLiteral("&Копировать"), "CopyItem", &TZYNTEditForm::CopyItemClick, QKeySequence::Copy);
    GridCommand(QStringLiteral("Вст&авить"), "PasteItem", &TZYNTEditForm::PasteItemClick, QKeySequence::Paste);
    GridCommand(QStringLiteral("&Удалить"), "DeleteItem", &TZYNTEditForm::DeleteItemClick, QKeySequence::Delete);
    EditMenu->addSeparator();
    QAction* SelectAll = AddCommand(EditMenu, QStringLiteral("Выделить &всё"), "SelectAllItem", nullptr);
    SelectAll->setShortcut(QKeySequence::SelectAll);
    SelectAll->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ZYNTGrid->addAction(SelectAll);
    connect(SelectAll, &QAction::triggered, ZYNTGrid, &QTableView::selectAll);
    connect(ZYNTGrid, &TZYNTGridView::BlockPasteRequested, this, [this] { Guarded(this, [this] { PasteItemClick(); }); });

    CalculItem = AddCommand(nullptr, QStringLiteral("&Расчет"), "CalculItem", &TZYNTEditForm::CalculItemClick);
    CalculItem->setShortcut(QKeySequence(Qt::Key_F9));

    QMenu* AnalysisMenu = menuBar()->addMenu(QStringLiteral("&Анализ"));
    AnalysisMenu->setObjectName(QStringLiteral("AnalysisMenu"));
    AddCommand(AnalysisMenu, QStringLiteral("&Анализ системы"), "AnalyzeItem", &TZYNTEditForm::AnalyzeItemClick)
        ->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    AddCommand(AnalysisMenu, QStringLiteral("&Портрет матрицы"), "PortraitItem", &TZYNTEditForm::PortraitItemClick);
    AddCommand(AnalysisMenu, QStringLiteral("&Невязки"), "ResidualsItem", &TZYNTEditForm::ResidualsItemClick);
    AddCommand(AnalysisMenu, QStringLiteral("&График сходимости"), "ConvergenceItem",
               &TZYNTEditForm::ConvergenceItemClick);

    QMenu* ConfigMenu = menuBar()->addMenu(QStringLiteral("&Конфигурация"));
    ConfigMenu->setObjectName(QStringLiteral("ConfigMenu"));
    AddCommand(ConfigMenu, QStringLiteral("&Сохранить"), "ConfigSaveItem", &TZYNTEditForm::ConfigSaveItemClick);
    AddCommand(ConfigMenu, QStringLiteral("Сб&росить"), "ConfigFaultItem", &TZYNTEditForm::ConfigFaultItemClick);
    ConfigMenu->addSeparator();
    // A checkable action ticks and unticks itself; nothing else happens.
    AutoSaveItem = AddCommand(ConfigMenu, QStringLiteral("&Автосохранение"), "AutoSaveItem", nullptr);
    AutoSaveItem->setCheckable(true);
    AutoSaveItem->setChecked(true);
    ConfigMenu->addSeparator();
    AddCommand(ConfigMenu, QStringLiteral("&Итерации…"), "IterationsItem", &TZYNTEditForm::IterationsItemClick);

    QMenu* HelpMenu = menuBar()->addMenu(QStringLiteral("&Помощь"));
    HelpMenu->setObjectName(QStringLiteral("HelpMenu"));
    AddCommand(HelpMenu, QStringLiteral("&О программе"), "AboutItem", &TZYNTEditForm::AboutItemClick);

    AddCommand(nullptr, QStringLiteral("&Выход"), "ExitItem", &TZYNTEditForm::ExitItemClick);

    // The shortcuts of the commands work wherever the focus is, a cell editor included.
    for (QAction* Action : findChildren<QAction*>())
        if (!Action->shortcut().isEmpty() && Action->shortcutContext() == Qt::WindowShortcut)
            Action->setShortcutContext(Qt::ApplicationShortcut);
}

// ---- The system editor ----

std::int32_t TZYNTEditForm::GetOrder() const { return StrToInt(SizeEdit->text().toStdString()); }

void TZYNTEditForm::SetOrder(std::int32_t N) {
    GridModel_->SetOrder(N);
    SyncOrderField();
}

void TZYNTEditForm::SyncOrderField() {
    const QString Text = Q(Grid_.OrderText());
    if (SizeEdit->text() != Text) SizeEdit->setText(Text);
}

void TZYNTEditForm::ApplyOrder() {
    // The message box takes the focus from the field; that is no exit to act on.
    if (ApplyingOrder_) return;
    Restorer<bool> Done(ApplyingOrder_, false);
    ApplyingOrder_ = true;
    try {
        SetOrder(GetOrder());
    } catch (const std::exception& Error) {
        Dialogs().ShowMessage(this, ExceptionText(Error) + QLatin1Char('\n') + kOrderRangeHint);
        SetOrder(Grid_.ColCount() - 3);
        SizeEdit->setFocus(Qt::OtherFocusReason);
    }
}

void TZYNTEditForm::SizeEditExit() { ApplyOrder(); }

bool TZYNTEditForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == SizeEdit) {
        if (Event->type() == QEvent::KeyPress) {
            const int Key = static_cast<QKeyEvent*>(Event)->key();
            if (Key == Qt::Key_Return || Key == Qt::Key_Enter) {
                Guarded(this, [this] { ApplyOrder(); });
                return true;
            }
        } else if (Event->type() == QEvent::FocusOut) {
            // Only a move of the focus to another control of this window is an exit.
            const Qt::FocusReason Reason = static_cast<QFocusEvent*>(Event)->reason();
            if (Reason != Qt::ActiveWindowFocusReason && Reason != Qt::PopupFocusReason &&
                Reason != Qt::MenuBarFocusReason)
                Guarded(this, [this] { SizeEditExit(); });
        }
    }
    return QMainWindow::eventFilter(Watched, Event);
}

void TZYNTEditForm::ClearCells() { GridModel_->ClearCells(); }

void TZYNTEditForm::NewItemClick() {
    if (!MaybeSaveChanges()) return;
    NewSystem();
}

void TZYNTEditForm::NewSystem() {
    GridModel_->ChangeSystem(
        [this] {
            Files_->New(Grid_);
            return true;
        },
        QStringLiteral("новую систему"));
    SetUnmodified();
    ShowCaption();
}

void TZYNTEditForm::SetUnmodified() {
    GridModel_->UndoStack().setClean();
    GridModel_->SetXSystem(GridModel_->Edits());
}

bool TZYNTEditForm::MaybeSaveChanges() {
    if (!isWindowModified()) return true;
    switch (Dialogs().AskSaveChanges(this, kSaveChangesQuestion)) {
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Save:
        // Save as the command does (with its dialog when there is no file yet); go on only once saved
        SaveItemClick();
        return !isWindowModified();
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

void TZYNTEditForm::PrecisComboBoxChange() {
    const int Index = PrecisComboBox->currentIndex();
    if (Index >= 0 && Index <= 2) Precision.store(static_cast<std::uint16_t>(Index));
}

// ---- The clipboard ----

QRect TZYNTEditForm::SelectedBlock() const {
    QRect Block;
    for (const QItemSelectionRange& Range : ZYNTGrid->selectionModel()->selection())
        Block |= QRect(QPoint(Range.left() + 1, Range.top() + 1), QPoint(Range.right() + 1, Range.bottom() + 1));
    if (Block.isEmpty() && ZYNTGrid->currentIndex().isValid()) {
        const QModelIndex Current = ZYNTGrid->currentIndex();
        Block = QRect(Current.column() + 1, Current.row() + 1, 1, 1);
    }
    return Block;
}

bool TZYNTEditForm::CopyBlock() {
    const QRect Block = SelectedBlock();
    if (Block.isEmpty()) return false;
    {
        const BusyCursor Busy(static_cast<std::int64_t>(Block.height()) * Block.width() >= kBusyBlockFields);
        const std::optional<std::string> Text = GridBlockText(Grid_, Block.top(), Block.left(), Block.bottom(),
                                                              Block.right(), DecimalSeparator(), kClipboardChars);
        if (Text) {
            QGuiApplication::clipboard()->setText(Q(*Text));
            return true;
        }
    }
    Dialogs().ShowMessage(this, kBlockTooLongToCopy.arg(Block.height()).arg(Block.width()).arg(kClipboardChars >> 20));
    return false;
}

void TZYNTEditForm::CopyItemClick() { CopyBlock(); }

void TZYNTEditForm::CutItemClick() {
    // a block left off the clipboard stays in the grid
    if (CopyBlock()) DeleteItemClick();
}

void TZYNTEditForm::DeleteItemClick() {
    const QRect Block = SelectedBlock();
    if (!Block.isEmpty()) GridModel_->ClearBlock(Block.top(), Block.left(), Block.bottom(), Block.right());
}

void TZYNTEditForm::PasteItemClick() {
    const QString Clip = QGuiApplication::clipboard()->text();
    const bool Large = Clip.size() >= kBusyPasteChars;
    TextBlock Cells;
    {
        const BusyCursor Busy(Large);
        Cells = SplitBlock(Clip.toStdString(), DecimalSeparator());
    }
    if (Cells.empty()) return;
    QRect At = SelectedBlock();
    if (At.isEmpty()) At = QRect(1, 1, 1, 1);
    std::size_t Width = 0;
    for (const auto& Row : Cells) Width = std::max(Width, Row.size());
    // a block that reaches past the free terms or the last row needs a larger order
    const std::int64_t Order = Grid_.LayoutOrder();
    const std::int64_t Need = std::max({Order, At.top() + static_cast<std::int64_t>(Cells.size()) - 1,
                                        At.left() + static_cast<std::int64_t>(Width) - 2});
    if (Need > Order) {
        if (Need > SystemGrid::MaxOrder) {
            Dialogs().ShowMessage(this, kBlockTooLarge.arg(Need).arg(SystemGrid::MaxOrder));
            return;
        }
        if (!Confirm(kEnlargeQuestion.arg(Order).arg(Need), this)) return;
    }
    // the larger order and the cells are one undo step
    QUndoStack& Undo = GridModel_->UndoStack();
    Undo.beginMacro(QStringLiteral("вставку"));
    const auto Done = qScopeGuard([&] { Undo.endMacro(); });
    QRect Pasted;
    {
        const BusyCursor Busy(Large);
        if (Need > Order) SetOrder(static_cast<std::int32_t>(Need));
        Pasted = GridModel_->SetBlock(At.top(), At.left(), Cells);
    }
    if (Pasted.isEmpty()) return;
    // the pasted block stays selected
    const QModelIndex First = GridModel_->index(Pasted.top() - 1, Pasted.left() - 1);
    const QModelIndex Last = GridModel_->index(Pasted.bottom() - 1, Pasted.right() - 1);
    ZYNTGrid->setCurrentIndex(First);
    ZYNTGrid->selectionModel()->select(QItemSelection(First, Last), QItemSelectionModel::ClearAndSelect);
}

void TZYNTEditForm::SaveSolutionItemClick() {
    FileDialogRequest Request;
    Request.Title = kSaveSolutionTitle;
    Request.Filters = {kTextFilter};
    Request.DefaultSuffix = QStringLiteral("txt");
    // in the folder of the system's file, if it has one
    if (!Files_->CurrentFileName().empty())
        Request.FileName = QFileInfo(Q(Files_->CurrentFileName())).absolutePath() + QLatin1Char('/');
    if (!Dialogs().GetSaveFileName(this, Request)) return;
    QString Name = Request.FileName;
    if (QFileInfo(Name).suffix().isEmpty()) Name += QStringLiteral(".txt");
    // a file that is there already, the system's own included, is replaced only when the user says so
    if (QFileInfo::exists(Name) && !Confirm(kReplaceQuestion.arg(Name), this)) return;
    // the unknowns x_1 … x_n, an empty cell being 0, one per line with the text's own separator
    QByteArray Bytes;
    const int X = Grid_.ColCount() - 1;
    for (int R = 1; R < Grid_.RowCount(); ++R) {
        const std::string_view Text = Grid_.Cell(R, X);
        Bytes += Text.empty() ? QByteArray("0") : QByteArray(Text.data(), static_cast<qsizetype>(Text.size()));
        Bytes += "\r\n";
    }
    // the program's one safe write: a link planted under the name is replaced, not followed
    try {
        SafeWriter File(Name.toStdString());
        File.Write(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
        File.Commit();
    } catch (const EInOutError& Error) {
        statusBar()->showMessage(QString::fromUtf8(Error.what()));
        Dialogs().ShowMessage(this, QString::fromUtf8(WriteErrorText), QString::fromUtf8(Error.what()));
        return;
    }
    statusBar()->showMessage(kSolutionSaved.arg(Name));
}

// ---- The calculation ----

char TZYNTEditForm::DecimalSeparator() const {
    const QString Point = QLocale().decimalPoint();
    if (Point.size() == 1 && Point[0].unicode() < 0x80) return static_cast<char>(Point[0].unicode());
    return '.';
}

void TZYNTEditForm::CalculItemClick() {
    if (!ProgrForm_) return;
    // One run at a time: a second F9 only brings its window forward.
    if (CalcThread_) {
        ProgrForm_->Model().SetVisible(true);
        ProgrForm_->raise();
        ProgrForm_->activateWindow();
        return;
    }

    statusBar()->clearMessage();
    ProgrForm_->ShowCause(QString());
    CalculationInput Input;
    Input.MethodName = MethodComboBox->currentIndex() >= 0 ? MethodComboBox->currentText().toStdString() : std::string();
    Input.OrderText = SizeEdit->text().toStdString();
    Input.Grid = Grid_.Copy();
    Input.Separator = DecimalSeparator();
    Input.Iterations = Iterations_;
    // the iterative methods draw their convergence as they go
    if (IndexOfName(Input.MethodName, MethodNames) >= kFirstIterativeMethod) {
        ConvergenceItemClick();
        ConvergenceForm_->RunStarted(Iterations_.RelativeTolerance ? 0 : Iterations_.Tolerance);
    }

    // The unknowns belong to the system as it is now; a later order, file or
    // "Новый" makes them meaningless, and they are then dropped.
    RunSystem System{GridModel_->Generation(), -1, GridModel_->Edits()};
    try {
        System.Order = StrToInt(Input.OrderText);
    } catch (const std::exception&) {
        // the run itself reports an order text that is no number
    }
    // The unknowns are gathered on the worker as the run hands them out (in
    // row order, each once) and go into the grid when the run has ended and
    // let go of its snapshot: rows read from a binary file then take them in
    // place, as stored numbers.
    auto Unknowns = std::make_shared<std::vector<std::string>>();
    XSink Sink = [Unknowns](int Row, std::string_view Text) {
        if (Row < 1) return;
        if (static_cast<std::size_t>(Row) > Unknowns->size()) Unknowns->resize(static_cast<std::size_t>(Row));
        (*Unknowns)[static_cast<std::size_t>(Row - 1)] = Text;
    };

    TZYNTProgrForm* Form = ProgrForm_;
    CalcThread_ = std::make_unique<TZYNTThread>(
        [this, Form, System, Unknowns, Input = std::move(Input), Sink = std::move(Sink)] {
            RunFailure Failure;
            const RunOutcome Outcome = RunCalculation(Input, Form->Channel(), Sink, &Failure);
            // Posted after every call of the run, so it is handled after them.
            QMetaObject::invokeMethod(
                this,
                [this, Outcome, Failure = std::move(Failure), System, Unknowns] {
                    RunEnded(Outcome, Failure, System, *Unknowns);
                },
                Qt::QueuedConnection);
        });
}

bool TZYNTEditForm::ShowsLayoutOf(const RunSystem& System) const {
    return System.Generation == GridModel_->Generation() && System.Order == Grid_.LayoutOrder();
}

void TZYNTEditForm::RunEnded(RunOutcome Outcome, const RunFailure& Failure, const RunSystem& System,
                             const std::vector<std::string>& Unknowns) {
    CalcThread_.reset();
    const bool SameSystem = ShowsLayoutOf(System);
    // whatever the run handed out, as each unknown went into the grid before
    if (SameSystem) GridModel_->SetXColumn(Unknowns);
    if (Outcome == RunOutcome::Finished) {
        // the "X" column belongs to the system as it was when the run started
        if (SameSystem) GridModel_->SetXSystem(System.Edits);
        statusBar()->showMessage(kRunFinishedStatus);
    } else if (!Failure.Cause.empty() && !ClosingDown_) {
        statusBar()->showMessage(Q(Failure.Cause));
        // the window that says the run failed says why, too
        if (ProgrForm_) ProgrForm_->ShowCause(Q(Failure.Cause));
        // point at the cell to blame, if the grid still shows that system
        if (Failure.Row > 0 && Failure.Col > 0 && SameSystem && Failure.Row < Grid_.RowCount() &&
            Failure.Col < Grid_.ColCount()) {
            const QModelIndex Cell = GridModel_->index(Failure.Row - 1, Failure.Col - 1);
            ZYNTGrid->setCurrentIndex(Cell);
            ZYNTGrid->scrollTo(Cell);
        }
    }
    emit CalculationEnded();
}

QString TZYNTEditForm::StatusText() const { return statusBar()->currentMessage(); }

// ---- Analysis, portrait, residuals ----

void TZYNTEditForm::AnalyzeItemClick() {
    if (!ProgrForm_) return;
    if (CalcThread_) {
        ProgrForm_->Model().SetVisible(true);
        ProgrForm_->raise();
        return;
    }
    statusBar()->clearMessage();
    ProgrForm_->ShowCause(QString());
    const RunSystem System{GridModel_->Generation(), Grid_.LayoutOrder(), GridModel_->Edits()};
    std::shared_ptr<const GridCopy> Snapshot = Grid_.Copy();
    const char Separator = DecimalSeparator();
    TZYNTProgrForm* Form = ProgrForm_;
    CalcThread_ = std::make_unique<TZYNTThread>([this, Form, System, Snapshot = std::move(Snapshot), Separator] {
        auto Analysis = std::make_shared<TSystemAnalysis>();
        RunFailure Failure;
        const RunOutcome Outcome = RunAnalysis(Snapshot, Separator, Form->Channel(), *Analysis, &Failure);
        QMetaObject::invokeMethod(
            this,
            [this, Outcome, Failure = std::move(Failure), Analysis, System] {
                AnalysisEnded(Outcome, Failure, *Analysis, System);
            },
            Qt::QueuedConnection);
    });
}

void TZYNTEditForm::AnalysisEnded(RunOutcome Outcome, const RunFailure& Failure, const TSystemAnalysis& Analysis,
                                  const RunSystem& System) {
    CalcThread_.reset();
    if (Outcome == RunOutcome::Finished && !ClosingDown_) {
        if (!AnalysisForm_) {
            AnalysisForm_ = new TAnalysisForm(this);
            connect(AnalysisForm_, &TAnalysisForm::MethodChosen, this, [this](int Method) {
                MethodComboBox->setCurrentIndex(Method);
            });
        }
        AnalysisForm_->ShowAnalysis(Analysis, DecimalSeparator());
        AnalysisForm_->show();
        AnalysisForm_->raise();
        AnalysisForm_->activateWindow();
        statusBar()->showMessage(Q(AnalysisFinishedText));
    } else if (!Failure.Cause.empty() && !ClosingDown_) {
        statusBar()->showMessage(Q(Failure.Cause));
        if (ProgrForm_) ProgrForm_->ShowCause(Q(Failure.Cause));
        if (Failure.Row > 0 && Failure.Col > 0 && ShowsLayoutOf(System)) GoToCell(Failure.Row, Failure.Col);
    }
    emit CalculationEnded();
}

void TZYNTEditForm::GoToCell(std::int32_t Row, std::int32_t Col) {
    if (Row < 1 || Col < 1 || Row >= Grid_.RowCount() || Col >= Grid_.ColCount()) return;
    const QModelIndex Cell = GridModel_->index(Row - 1, Col - 1);
    ZYNTGrid->setCurrentIndex(Cell);
    ZYNTGrid->scrollTo(Cell, QAbstractItemView::PositionAtCenter);
}

void TZYNTEditForm::PortraitItemClick() {
    if (!PortraitForm_) {
        PortraitForm_ = new TPortraitForm(Grid_, this);
        connect(PortraitForm_, &TPortraitForm::CellClicked, this, [this](std::int32_t Row, std::int32_t Col) {
            GoToCell(Row, Col);
            activateWindow();
        });
        // the portrait follows the system while it is open
        auto* Later = new QTimer(PortraitForm_);
        Later->setSingleShot(true);
        Later->setInterval(200);
        connect(Later, &QTimer::timeout, PortraitForm_, [this] {
            if (PortraitForm_->isVisible()) PortraitForm_->Refresh();
        });
        const auto Schedule = [Later] { Later->start(); };
        connect(GridModel_, &QAbstractItemModel::dataChanged, Later, Schedule);
        connect(GridModel_, &QAbstractItemModel::modelReset, Later, Schedule);
        connect(GridModel_, &QAbstractItemModel::layoutChanged, Later, Schedule);
    }
    PortraitForm_->show();
    PortraitForm_->Refresh();
    PortraitForm_->raise();
}

void TZYNTEditForm::ResidualsItemClick() {
    std::vector<TEquationResidual> Residuals;
    const char Separator = DecimalSeparator();
    try {
        Residuals = ComputeResiduals(*Grid_.Copy(), Separator);
    } catch (const ECellValueError& Error) {
        const QString Column = Error.Col == Grid_.ColCount() - 2   ? QStringLiteral("B")
                               : Error.Col == Grid_.ColCount() - 1 ? QStringLiteral("X")
                                                                    : QString::number(Error.Col);
        statusBar()->showMessage(QStringLiteral("Строка %1, столбец %2: «%3» — не число")
                                     .arg(Error.Row)
                                     .arg(Column)
                                     .arg(Q(Error.Text)));
        GoToCell(Error.Row, Error.Col);
        return;
    }
    if (!ResidualsForm_) {
        ResidualsForm_ = new TResidualsForm(this);
        connect(ResidualsForm_, &TResidualsForm::RowActivated, this, [this](std::int32_t Row) {
            GoToCell(Row, std::min(Row, Grid_.LayoutOrder()));
            activateWindow();
        });
    }
    ResidualsForm_->ShowResiduals(std::move(Residuals), Separator, GridModel_->XStale());
    ResidualsForm_->show();
    ResidualsForm_->raise();
}

void TZYNTEditForm::StopCalculation() {
    if (!CalcThread_) return;
    if (ProgrForm_) ProgrForm_->Abandon(true);
    // The worker may be waiting for this thread (its StartRun), so keep the
    // queue running until it has ended.
    QEventLoop Loop;
    connect(this, &TZYNTEditForm::CalculationEnded, &Loop, &QEventLoop::quit);
    if (CalcThread_) Loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (ProgrForm_) ProgrForm_->Abandon(false);
}

// ---- Closing ----

void TZYNTEditForm::CloseItemClick() { close(); }

void TZYNTEditForm::ExitItemClick() { close(); }

void TZYNTEditForm::closeEvent(QCloseEvent* Event) {
    if (ClosingDown_) {
        Event->ignore();
        return;
    }
    // unsaved changes first (at most this question and the closing one)
    bool Proceed = false;
    Guarded(this, [&] { Proceed = MaybeSaveChanges(); });
    if (!Proceed || !Confirm(kCloseQuestion, this)) {
        Event->ignore();
        return;
    }
    Restorer<bool> Done(ClosingDown_, false);
    ClosingDown_ = true;
    if (AutoSaveItem->isChecked()) Guarded(this, [this] { SaveSettings(); });
    StopCalculation();
    if (ProgrForm_) ProgrForm_->Model().SetVisible(false);
    Event->accept();
}

void TZYNTEditForm::AboutItemClick() {
    if (AboutBox_) Dialogs().Exec(*AboutBox_);
}

// ---- The file commands ----

void TZYNTEditForm::ScheduleSystemInfo() {
    // one count after a burst of changes (a paste, a file read)
    if (InfoScheduled_) return;
    InfoScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] { ShowSystemInfo(); }, Qt::QueuedConnection);
}

void TZYNTEditForm::ShowSystemInfo() {
    InfoScheduled_ = false;
    OrderInfo->setText(QStringLiteral("Порядок: %1").arg(Grid_.LayoutOrder()));
    FilledInfo->setText(QStringLiteral("Заполнено ячеек: %1").arg(static_cast<qulonglong>(Grid_.FilledCount())));
    const QString File = Q(Files_->CurrentFileName());
    FileInfo->setText(File.isEmpty() ? QStringLiteral("Файл не сохранен") : File);
}

void TZYNTEditForm::ShowCaption() {
    ShowSystemInfo();
    // "[*]" shows the unsaved-changes mark while the window is modified
    setWindowTitle(Q(Files_->Caption()) + QStringLiteral("[*]"));
}

void TZYNTEditForm::OpenSystem(const std::function<OpenResult()>& Open) {
    OpenResult Result;
    {
        const BusyCursor Busy;
        GridModel_->ChangeSystem(
            [&] {
                Result = Open();
                return Result.Opened;
            },
            QStringLiteral("открытие файла"));
    }
    if (Result.Opened) SetUnmodified();
    ShowCaption();
    // the box keeps its fixed text; under it, and in the status bar, what went wrong
    if (!Result.Opened) statusBar()->showMessage(Q(Result.Cause));
    if (!Result.Message.empty())
        Dialogs().ShowMessage(this, Q(Result.Message), Result.Opened ? QString() : Q(Result.Cause));
}

void TZYNTEditForm::OpenClick() {
    FileDialogRequest Request;
    Request.Filters = kOpenFilters;
    Request.InitialFilter = kInitialFilter;
    Request.FileName = Q(Files_->CurrentFileName());
    if (!MaybeSaveChanges()) return;
    if (!Dialogs().GetOpenFileName(this, Request)) return;
    const std::string Name = Request.FileName.toStdString();
    OpenSystem([&] { return Files_->Open(Name, Grid_); });
}

void TZYNTEditForm::LoadedFileItemClick(TWindowsMenuItem* Entry) {
    const std::string Path = RecentFilePath(Entry).toStdString();
    if (!MaybeSaveChanges()) return;
    OpenSystem([&] { return Files_->OpenRecent(Path, Grid_); });
}

void TZYNTEditForm::ShowSaveResult(const SaveResult& Result) {
    statusBar()->showMessage(Result.Saved ? QString() : Q(Result.Cause));
    if (Result.Saved) {
        TWindowsMenuItem* Entry = NewRecentItem(FileMenu, false, 1, Q(Result.RecentPath),
                                                [this](TWindowsMenuItem* Item) {
                                                    Guarded(this, [this, Item] { LoadedFileItemClick(Item); });
                                                });
        AddRecentFile(FileMenu, FileSepItem0, kMaxRecentFiles, false, Entry);
        GridModel_->UndoStack().setClean();
        ShowCaption();
    }
    if (!Result.Message.empty())
        Dialogs().ShowMessage(this, Q(Result.Message), Result.Saved ? QString() : Q(Result.Cause));
}

void TZYNTEditForm::SaveItemClick() {
    if (Files_->CurrentFileName().empty()) {
        SaveAsItemClick();
        return;
    }
    SaveDialogName_ = Q(Files_->CurrentFileName());
    const std::optional<SaveResult> Result = [&] {
        const BusyCursor Busy;
        return Files_->Save(Grid_);
    }();
    if (Result) ShowSaveResult(*Result);
}

void TZYNTEditForm::SaveAsItemClick() {
    // The save dialog opens on the current file; its own name comes back however the command ends.
    Restorer<QString> Remembered(SaveDialogName_, SaveDialogName_);
    SaveDialogName_ = Q(Files_->CurrentFileName());
    FileDialogRequest Request;
    Request.Filters = kSaveFilters;
    Request.InitialFilter = kInitialFilter;
    Request.FileName = SaveDialogName_;
    if (!Dialogs().GetSaveFileName(this, Request)) return;
    SaveDialogName_ = Request.FileName;
    // another file of that name is replaced only when the user says so
    const std::string Target = Files_->SaveTarget(Request.FileName.toStdString());
    if (Target != Files_->CurrentFileName() && QFileInfo::exists(Q(Target)) &&
        !Confirm(kReplaceQuestion.arg(Q(Target)), this))
        return;
    const SaveResult Result = [&] {
        const BusyCursor Busy;
        return Files_->SaveAs(Request.FileName.toStdString(), Grid_);
    }();
    ShowSaveResult(Result);
}

QStringList TZYNTEditForm::RecentFiles() const {
    QStringList Paths;
    for (QAction* Entry : RecentEntries(FileMenu, FileSepItem0)) Paths.append(RecentFilePath(Entry));
    return Paths;
}

// ---- The settings ----

void TZYNTEditForm::OpenSettings() {
    Settings_ = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, kTitle);
}

void TZYNTEditForm::LoadSettings() {
    QSettings& Store = *Settings_;
    // The stored bounds, each defaulting to the present one.
    const QRect Now = geometry();
    const int Top = ReadInteger(Store, kTopKey, Now.top());
    const int Left = ReadInteger(Store, kLeftKey, Now.left());
    const int Height = ReadInteger(Store, kHeightKey, Now.height());
    const int Width = ReadInteger(Store, kWidthKey, Now.width());
    setGeometry(Left, Top, Width, Height);
    // normal, minimised or maximised; any other number leaves the state alone
    const Qt::WindowStates Sized = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (ReadInteger(Store, kWindowStateKey, 0)) {
    case 0: setWindowState(Sized); break;
    case 1: setWindowState(Sized | Qt::WindowMinimized); break;
    case 2: setWindowState(Sized | Qt::WindowMaximized); break;
    default: break;
    }
    // the recent files, the auto-save switch, the method and the precision
    LoadRecentFiles(FileMenu, FileSepItem0, false, ReadRecentList(Store, kFileMenuKey),
                    [this](TWindowsMenuItem* Item) { Guarded(this, [this, Item] { LoadedFileItemClick(Item); }); });
    AutoSaveItem->setChecked(ReadInteger(Store, kAutoSaveKey, 1) != 0);
    // An index outside the list selects nothing.
    const int Method = ReadInteger(Store, kMethodKey, 1);
    MethodComboBox->setCurrentIndex(Method >= 0 && Method < MethodComboBox->count() ? Method : -1);
    const int Press = ReadInteger(Store, kPressKey, 0);
    PrecisComboBox->setCurrentIndex(Press >= 0 && Press < PrecisComboBox->count() ? Press : -1);
    PrecisComboBoxChange();
    // the iteration settings; a value no iteration can take gives way to the default
    TIterationSettings Iterations;
    Extended Number = 0;
    if (TryStrToFloat(ReadString(Store, kOmegaKey, QString()).trimmed().toStdString(), Number))
        Iterations.Omega = static_cast<double>(Number);
    if (TryStrToFloat(ReadString(Store, kToleranceKey, QString()).trimmed().toStdString(), Number))
        Iterations.Tolerance = Number;
    Iterations.RelativeTolerance = ReadInteger(Store, kRelativeToleranceKey, 0) != 0;
    Iterations.MaxSweeps = static_cast<std::uint64_t>(std::max(0, ReadInteger(Store, kMaxSweepsKey, 0)));
    Iterations_ = IterationSettingsError(Iterations).empty() ? Iterations : TIterationSettings{};
    // The last loaded file is opened again, or the grid laid out for order 2.
    // A file named on the command line goes first, at start-up only.
    const QString Loaded = StartFile_.isEmpty() ? ReadString(Store, kLoadedFileKey, QString())
                                                : std::exchange(StartFile_, QString());
    if (Loaded.isEmpty()) {
        SetOrder(2);
    } else {
        const std::string Name = Loaded.toStdString();
        Guarded(this, [&] { OpenSystem([&] { return Files_->Open(Name, Grid_); }); });
    }
}

void TZYNTEditForm::SaveSettings() {
    QSettings& Store = *Settings_;
    const int State = isMinimized() ? 1 : isMaximized() ? 2 : 0;
    WriteInteger(Store, kWindowStateKey, State);
    // The bounds written are those of the normal state.
    QRect Bounds = normalGeometry();
    if (!Bounds.isValid()) Bounds = geometry();
    if (State != 0) setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    WriteInteger(Store, kTopKey, Bounds.top());
    WriteInteger(Store, kLeftKey, Bounds.left());
    WriteInteger(Store, kHeightKey, Bounds.height());
    WriteInteger(Store, kWidthKey, Bounds.width());
    WriteInteger(Store, kMethodKey, MethodComboBox->currentIndex());
    WriteInteger(Store, kPressKey, PrecisComboBox->currentIndex());
    WriteString(Store, kLoadedFileKey, Q(Files_->CurrentFileName()));
    WriteInteger(Store, kAutoSaveKey, AutoSaveItem->isChecked() ? 1 : 0);
    WriteString(Store, kOmegaKey, Q(FormatShortest(static_cast<Extended>(Iterations_.Omega))));
    WriteString(Store, kToleranceKey, Q(FormatShortest(Iterations_.Tolerance)));
    WriteInteger(Store, kRelativeToleranceKey, Iterations_.RelativeTolerance ? 1 : 0);
    WriteInteger(Store, kMaxSweepsKey, static_cast<int>(std::min<std::uint64_t>(Iterations_.MaxSweeps, INT_MAX)));
    // The recent-file list, in the form LoadSettings reads back.
    WriteString(Store, kFileMenuKey, JoinRecentList(RecentFiles()));
    Store.sync();
}

void TZYNTEditForm::ResetSettings() {
    // The store is emptied and its file removed; a new one is opened in every case.
    const QString FileName = Settings_->fileName();
    Settings_->clear();
    Settings_->sync();
    Settings_.reset();
    QFile::remove(FileName);
    OpenSettings();
}

void TZYNTEditForm::ConfigSaveItemClick() { SaveSettings(); }

void TZYNTEditForm::ConfigFaultItemClick() {
    // the reset empties the system too: unsaved changes are asked about first
    if (!MaybeSaveChanges()) return;
    if (!Confirm(kResetQuestion, this)) return;
    ResetSettings();
    LoadSettings();
    NewSystem();
}

void TZYNTEditForm::AutoSaveItemClick() { AutoSaveItem->trigger(); }

void TZYNTEditForm::IterationsItemClick() {
    TIterationsDialog Dialog(DecimalSeparator(), this);
    Dialog.SetSettings(Iterations_);
    // the next run takes them; they are saved with the other settings
    if (Dialogs().Exec(Dialog) == QDialog::Accepted && Dialog.Acceptable()) Iterations_ = Dialog.Settings();
}

void TZYNTEditForm::ConvergenceItemClick() {
    if (!ProgrForm_) return;
    if (!ConvergenceForm_) {
        ConvergenceForm_ = new TConvergenceForm(ProgrForm_->Model(), DecimalSeparator(), this);
        connect(ProgrForm_, &TZYNTProgrForm::HistoryChanged, ConvergenceForm_, &TConvergenceForm::HistoryChanged);
        ConvergenceForm_->resize(ConvergenceForm_->sizeHint());
        // the top right corner of the screen: the progress window, centred, stays clear of it
        if (const QScreen* Screen = screen()) {
            const QRect Free = Screen->availableGeometry();
            ConvergenceForm_->move(Free.right() - ConvergenceForm_->frameGeometry().width() - 8, Free.top() + 8);
        }
    }
    ConvergenceForm_->show();
    ConvergenceForm_->raise();
}

} // namespace zynt
