/*
 * Builds a small fixed-size dialog of centred text lines and an OK button, and places it in the
 * middle of the screen. The constructor does all the setup once: a sunken panel takes the labels
 * through a vertical layout, while the panel and the button sit at fixed pixel positions. The show
 * handler then only moves the finished window, so the same object can be shown again and again.
 */
#include "ui/About.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QtGlobal>

namespace zynt {

namespace {

const QString kAboutCaption = QStringLiteral("О программе");
const QString kProductName = QStringLiteral("ZYNT 2.0");
const QString kComments = QStringLiteral("Решение ZYNT");

// Parent owns the new label, while Layout only positions it, so nothing here has to be deleted by
// hand. Lines appear from top to bottom in the order of the calls.
QLabel* AddLabel(QWidget* Parent, QVBoxLayout* Layout, const char* Name, const QString& Text) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setWordWrap(true);
    Layout->addWidget(Label);
    return Label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(kAboutCaption);
    setFixedSize(267, 241);
    // An open box does not keep the program running once the main window has closed.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The pixel positions depend on the fixed 267 by 241 size: 8 + 251 leaves 8 on the right, and
    // the button at 96 with width 75 leaves 96 on either side. Change them together.
    Panel1->setGeometry(8, 8, 251, 186);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);
    auto* Lines = new QVBoxLayout(Panel1);
    Lines->setContentsMargins(8, 8, 8, 8);
    Lines->setSpacing(4);

    QLabel* ProductName = AddLabel(Panel1, Lines, "ProductName", kProductName);
    QFont Big = ProductName->font();
    Big.setPixelSize(24);
    Big.setBold(true);
    ProductName->setFont(Big);
    ProductName->setStyleSheet(QStringLiteral("color: red"));

    QLabel* Comments = AddLabel(Panel1, Lines, "Comments", kComments);
    QFont Medium = Comments->font();
    Medium.setPixelSize(13);
    Comments->setFont(Medium);
    Comments->setStyleSheet(QStringLiteral("color: red"));

    Lines->addSpacing(6);
    AddLabel(Panel1, Lines, "Version", QStringLiteral("Версия 2.0"));
    AddLabel(Panel1, Lines, "Description", QStringLiteral("Системы линейных уравнений:\nдесять методов, три точности"));
    // qVersion() gives the Qt library loaded at run time, which can differ from the one compiled
    // against.
    AddLabel(Panel1, Lines, "QtVersion", QStringLiteral("Qt %1").arg(QLatin1String(qVersion())));
    Lines->addStretch(1);

    auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(96, 203, 75, 27);
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Runs at every show, so a box the user has dragged away comes back to the centre. The available
// area leaves out space reserved for panels and taskbars. Without a primary screen the position
// stays as it is.
void TAboutBox::showEvent(QShowEvent* Event) {
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
        QRect Frame = frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }
    QDialog::showEvent(Event);
}

} // namespace zynt
