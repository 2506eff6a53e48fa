/*
 * Builds the About dialog once, at fixed pixel positions, and centres it again at each show event.
 * The constructor creates a framed panel with the labels and puts the OK button below it. The
 * widgets have the dialog or its panel as parent, so Qt deletes them along with it.
 */
#include "app/ui/About.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QtGlobal>

namespace zynt {

namespace {

const QString kAboutCaption = QStringLiteral("О программе");
const QString kProductName = QStringLiteral("ZYNT 2.0");
const QString kComments = QStringLiteral("Решение ZYNT");

// Place is relative to Parent, so the labels on the panel count from the panel's corner, not from
// the dialog's.
QLabel* AddLabel(QWidget* Parent, const char* Name, const QString& Text, const QRect& Place) {
    auto* Label = new QLabel(Text, Parent);
    Label->setObjectName(QLatin1String(Name));
    Label->setGeometry(Place);
    Label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label->setWordWrap(true);
    return Label;
}

} // namespace

TAboutBox::TAboutBox(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("TAboutBox"));
    setWindowTitle(kAboutCaption);
    setFixedSize(267, 241);
    // Keeps this window out of Qt's decision to quit when the last window closes.
    setAttribute(Qt::WA_QuitOnClose, false);

    auto* Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The height of 180 ends the panel at y = 188, 12 pixels above the button.
    Panel1->setGeometry(8, 8, 249, 225 - 45);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(2);

    QLabel* ProductName = AddLabel(Panel1, "ProductName", kProductName, QRect(8, 16, 233, 34));
    QFont Big = ProductName->font();
    // A size in pixels keeps the text in step with the fixed label rectangles.
    Big.setPixelSize(24);
    Big.setBold(true);
    ProductName->setFont(Big);
    ProductName->setStyleSheet(QStringLiteral("color: red"));

    QLabel* Comments = AddLabel(Panel1, "Comments", kComments, QRect(30, 50, 189, 32));
    QFont Medium = Comments->font();
    Medium.setPixelSize(13);
    Comments->setFont(Medium);
    Comments->setStyleSheet(QStringLiteral("color: red"));

    AddLabel(Panel1, "Version", QStringLiteral("Версия 2.0"), QRect(8, 80, 233, 20));
    AddLabel(Panel1, "Description",
             QStringLiteral("Решение систем линейных уравнений\nметодами Гаусса и итерационными методами"),
             QRect(8, 102, 233, 40));
    // qVersion() reports the Qt library loaded at run time, which may be newer than the one
    // compiled against.
    AddLabel(Panel1, "QtVersion", QStringLiteral("Qt %1").arg(QLatin1String(qVersion())), QRect(8, 146, 233, 20));

    auto* OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(96, 200, 75, 27);
    OKButton->setDefault(true);
    // accept() hides the dialog without deleting it, so the same object can be shown again.
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* Event) {
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
        // The frame includes the title bar, so the whole window is centred in the area that
        // taskbars leave free. Without a primary screen the position is left alone.
        QRect Frame = frameGeometry();
        Frame.moveCenter(Screen->availableGeometry().center());
        move(Frame.topLeft());
    }
    QDialog::showEvent(Event);
}

} // namespace zynt
