#include "ui/ZYNTProgr.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "storage/SafeWriter.h"
#include "text/Extended.h"
#include "ui/Dialogs.h"
#include "ui/QtText.h"

namespace zynt {

namespace {

const QString kProgrCaption = QStringLiteral("Решение ZYNT");
const QString kMemoSaveTitle = QStringLiteral("Сохранить информацию");
const QString kMemoSaveSuffix = QStringLiteral("txt");
const QString kSaveItemCaption = QStringLiteral("Сохранить");
const QString kClearItemCaption = QStringLiteral("Очистить");

constexpr int kClientWidth = 423;
constexpr int kClientHeight = 248;
constexpr int kButtonTop = 212;
constexpr int kButtonHeight = 25;
constexpr int kCauseTop = 199;    // under the log
constexpr int kCauseSpacing = 8;  // between the cause and the button
constexpr int kBarPollMs = 50;
constexpr int kCaptionSettleMs = 300;


} // namespace

TZYNTProgrForm::TZYNTProgrForm(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      Channel_(Model_, [this](std::function<void()> Apply) {
          // Queued calls to one object run in the order they were posted.
          QMetaObject::invokeMethod(
              this,
              [this, Apply = std::move(Apply)] {
                  Apply();
                  if (Abandoned_) Model_.Running.store(false);
              },
              Qt::QueuedConnection);
      }) {
    setObjectName(QStringLiteral("TZYNTProgrForm"));
    setWindowTitle(kProgrCaption);
    setModal(false);
    setFixedSize(kClientWidth, kClientHeight);
    // Closing the main window ends the program even while this one is shown.
    setAttribute(Qt::WA_QuitOnClose, false);

    const int LabelHeight = qMax(13, fontMetrics().height());
    const int LabelTop = qMin(14, 30 - LabelHeight);

    StepNameLabel = new QLabel(Q(Model_.StageLabel()), this);
    StepNameLabel->setObjectName(QStringLiteral("StepNameLabel"));
    StepNameLabel->setGeometry(19, LabelTop, 240, LabelHeight);
    StepNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ProgressLabel = new QLabel(Q(Model_.PercentLabel()), this);
    ProgressLabel->setObjectName(QStringLiteral("ProgressLabel"));
    ProgressLabel->setGeometry(264, LabelTop, 44, LabelHeight);
    ProgressLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    TimeLabel = new QLabel(Q(Model_.TimeLabel()), this);
    TimeLabel->setObjectName(QStringLiteral("TimeLabel"));
    TimeLabel->setGeometry(339, LabelTop, 67, LabelHeight);
    TimeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(19, 31, 390, 21);
    ProgressBar->setRange(Model_.BarMin(), Model_.BarMax());
    ProgressBar->setValue(Model_.BarPosition());
    ProgressBar->setTextVisible(false);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setGeometry(19, 64, 390, 129);
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // the log reports what happened; nobody should mistake an edit of it for a result
    Memo->setReadOnly(true);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo, &QWidget::customContextMenuRequested, this, &TZYNTProgrForm::ShowMemoMenu);

    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton), Q(Model_.ButtonCaption()), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(173, kButtonTop, 101, kButtonHeight);
    CancelBtn->setAutoDefault(false);
    connect(CancelBtn, &QPushButton::pressed, this, &TZYNTProgrForm::CancelBtnPressed);
    connect(CancelBtn, &QPushButton::clicked, this, [this] { Guarded(this, [this] { CancelBtnClicked(); }); });
    CaptionAge_.start();

    setTabOrder(CancelBtn, Memo);

    CauseLabel = new QLabel(this);
    CauseLabel->setObjectName(QStringLiteral("CauseLabel"));
    CauseLabel->setWordWrap(true);
    CauseLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // the words can be copied into a message or a search
    CauseLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    CauseLabel->hide();

    MemoPopupMenu = new QMenu(this);
    MemoPopupMenu->setObjectName(QStringLiteral("MemoPopupMenu"));
    SaveMenuItem = MemoPopupMenu->addAction(kSaveItemCaption);
    SaveMenuItem->setObjectName(QStringLiteral("SaveMenuItem"));
    ClearMenuItem = MemoPopupMenu->addAction(kClearItemCaption);
    ClearMenuItem->setObjectName(QStringLiteral("ClearMenuItem"));
    connect(SaveMenuItem, &QAction::triggered, this, [this] { Guarded(this, [this] { SaveMenuItemClick(); }); });
    connect(ClearMenuItem, &QAction::triggered, this, [this] { Guarded(this, [this] { ClearMenuItemClick(); }); });

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, [this] { Model_.Tick(); });

    BarTimer = new QTimer(this);
    BarTimer->setInterval(kBarPollMs);
    connect(BarTimer, &QTimer::timeout, this, [this] { Channel_.PollBar(); });

    Model_.SetObserver(this);
}

TZYNTProgrForm::~TZYNTProgrForm() { Model_.SetObserver(nullptr); }

void TZYNTProgrForm::Abandon(bool On) {
    Abandoned_ = On;
    if (On) Model_.Running.store(false);
}

QStringList TZYNTProgrForm::LogLines() const {
    const QString Text = Memo->toPlainText();
    if (Text.isEmpty()) return {};
    return Text.split(QLatin1Char('\n'));
}

void TZYNTProgrForm::ShowCause(const QString& Cause) {
    CauseLabel->setText(Cause);
    int ButtonTop = kButtonTop;
    if (Cause.isEmpty()) {
        CauseLabel->hide();
    } else {
        const int Width = Memo->width();
        const int Height = CauseLabel->heightForWidth(Width);
        CauseLabel->setGeometry(Memo->x(), kCauseTop, Width, Height);
        CauseLabel->show();
        ButtonTop = std::max(kButtonTop, kCauseTop + Height + kCauseSpacing);
    }
    CancelBtn->move(CancelBtn->x(), ButtonTop);
    setFixedSize(kClientWidth, kClientHeight + ButtonTop - kButtonTop);
}

void TZYNTProgrForm::CancelBtnClick() { Model_.CancelClick(); }

bool TZYNTProgrForm::CaptionSettled() const {
    // Quicker than anyone reacts to a new caption, long enough to catch the second
    // half of a double click and a click already on its way.
    return CaptionAge_.elapsed() >= std::min(QApplication::doubleClickInterval(), kCaptionSettleMs);
}

void TZYNTProgrForm::CancelBtnPressed() {
    // A press that comes right after the caption changed was aimed at the old one
    // ("Закрыть" of the last run, under a pointer that has not moved): it does nothing.
    PressedCaption_ = CaptionSettled() ? CancelBtn->text() : QString();
}

void TZYNTProgrForm::CancelBtnClicked() {
    const QString Pressed = std::exchange(PressedCaption_, QString());
    // the click counts once, and only for the caption it was pressed on
    if (Pressed.isEmpty() || Pressed != CancelBtn->text() || !isVisible()) return;
    CancelBtnClick();
}

void TZYNTProgrForm::SaveMenuItemClick() {
    FileDialogRequest Request;
    Request.Title = kMemoSaveTitle;
    Request.DefaultSuffix = kMemoSaveSuffix;
    if (!Dialogs().GetSaveFileName(this, Request)) return;
    QString Name = Request.FileName;
    if (QFileInfo(Name).suffix().isEmpty()) Name += QLatin1Char('.') + kMemoSaveSuffix;

    // the program's one safe write: the old file stays whole until the new one
    // is complete, and a link planted under the name is replaced, not followed
    SafeWriter File(Name.toStdString());
    for (const QString& Line : LogLines()) {
        const QByteArray Bytes = Line.toUtf8() + "\r\n";
        File.Write(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
    }
    File.Commit();
}

void TZYNTProgrForm::ClearMenuItemClick() { Model_.ClearLog(); }

void TZYNTProgrForm::closeEvent(QCloseEvent* Event) {
    // The close box only hides the window; a run goes on.
    Event->ignore();
    Model_.SetVisible(false);
}

void TZYNTProgrForm::reject() {
    // Esc acts as the button does, on a caption that has settled
    if (!CaptionSettled()) return;
    Guarded(this, [this] { CancelBtnClick(); });
}

void TZYNTProgrForm::ShowCentred() {
    if (!Placed_) {
        if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
            QRect Frame = frameGeometry();
            Frame.moveCenter(Screen->availableGeometry().center());
            move(Frame.topLeft());
        }
        Placed_ = true;
    }
    show();
    raise();
    activateWindow();
}

void TZYNTProgrForm::ShowMemoMenu(const QPoint& Pos) { MemoPopupMenu->popup(Memo->mapToGlobal(Pos)); }

void TZYNTProgrForm::ElementChanged(ProgressElement Element) {
    switch (Element) {
    case ProgressElement::StageLabel: {
        // A text longer than the label (a sweep's number and rms) ends in an
        // ellipsis; the whole text is its tooltip.
        const QString Text = Q(Model_.StageLabel());
        const QString Shown = StepNameLabel->fontMetrics().elidedText(Text, Qt::ElideRight, StepNameLabel->width());
        StepNameLabel->setText(Shown);
        StepNameLabel->setToolTip(Shown == Text ? QString() : Text);
        StepNameLabel->setAccessibleName(Text);
        break;
    }
    case ProgressElement::PercentLabel:
        ProgressLabel->setText(Q(Model_.PercentLabel()));
        break;
    case ProgressElement::TimeLabel:
        TimeLabel->setText(Q(Model_.TimeLabel()));
        break;
    case ProgressElement::Bar:
        if (ProgressBar->maximum() != Model_.BarMax()) ProgressBar->setRange(Model_.BarMin(), Model_.BarMax());
        ProgressBar->setValue(Model_.BarPosition());
        break;
    case ProgressElement::Button:
        if (CancelBtn->text() != Q(Model_.ButtonCaption())) {
            CancelBtn->setText(Q(Model_.ButtonCaption()));
            CaptionAge_.restart();
            PressedCaption_.clear();
        }
        break;
    case ProgressElement::Clock:
        if (Model_.ClockOn()) {
            Timer->start();
            BarTimer->start();
        } else {
            Timer->stop();
            BarTimer->stop();
        }
        // Above every other window while a run goes on; once it has ended,
        // a window that shows its result (the analysis, the residuals) may
        // come in front of the log instead of staying hidden behind it.
        if (QWindow* Handle = windowHandle()) Handle->setFlag(Qt::WindowStaysOnTopHint, Model_.ClockOn());
        break;
    case ProgressElement::Visible:
        if (Model_.Visible())
            ShowCentred();
        else
            hide();
        break;
    }
}

void TZYNTProgrForm::LineAdded(const std::string& Line) { Memo->appendPlainText(Q(Line)); }

void TZYNTProgrForm::LogCleared() { Memo->clear(); }

} // namespace zynt
