/*
 * Edits the settings of an iterative run and keeps the OK button in step with the typed text.
 * SetSettings writes a settings object into the fields, and Read parses them back and names the
 * first problem. Validate, Acceptable and Settings all go through Read, so the button, the error
 * line and the result follow the same rules. Changes to the two text fields trigger Validate at
 * once.
 */
#include "ui/IterationsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>

#include "text/NumberText.h"
#include "ui/QtText.h"

namespace zynt {

namespace {

const QString kCaption = QStringLiteral("Итерации");
// The letter after & is the access key. These captions and the restore button use р, т, о, и and
// у; a letter used twice would make its key ambiguous.
const QString kOmegaLabel = QStringLiteral("Параметр &релаксации ω:");
const QString kToleranceLabel = QStringLiteral("&Точность:");
const QString kRelativeCaption = QStringLiteral("Т&очность относительно свободных членов");
const QString kMaxSweepsLabel = QStringLiteral("Предел &итераций:");
const QString kNoLimit = QStringLiteral("без предела");
const QString kHint = QStringLiteral(
    "ω действует в методе последовательной релаксации: при ω = 1 он повторяет метод 8, при ω больше 1 "
    "ускоряет сходимость (верхняя релаксация). Итерации заканчиваются, когда среднеквадратичная погрешность итерации не больше "
    "точности (или точности, умноженной на среднеквадратичное значение свободных членов).");
// These two cover text that does not parse; a number that parses but is unsuitable gets its reason
// from IterationSettingsError.
const QString kOmegaNotNumber = QStringLiteral("Параметр релаксации ω — не число");
const QString kToleranceNotNumber = QStringLiteral("Точность — не число");

} // namespace

TIterationsDialog::TIterationsDialog(char Separator, QWidget* Parent) : QDialog(Parent), Separator_(Separator) {
    setObjectName(QStringLiteral("TIterationsDialog"));
    setWindowTitle(kCaption);

    OmegaEdit = new QLineEdit(this);
    OmegaEdit->setObjectName(QStringLiteral("OmegaEdit"));
    ToleranceEdit = new QLineEdit(this);
    ToleranceEdit->setObjectName(QStringLiteral("ToleranceEdit"));
    RelativeCheck = new QCheckBox(kRelativeCaption, this);
    RelativeCheck->setObjectName(QStringLiteral("RelativeCheck"));
    MaxSweepsEdit = new QSpinBox(this);
    MaxSweepsEdit->setObjectName(QStringLiteral("MaxSweepsEdit"));
    MaxSweepsEdit->setRange(0, std::numeric_limits<int>::max());
    // A spin box shows this text in place of its minimum, so the value 0 reads as "без предела".
    MaxSweepsEdit->setSpecialValueText(kNoLimit);
    MaxSweepsEdit->setGroupSeparatorShown(false);

    auto* Form = new QFormLayout;
    // each field named by its label, whose access key focuses it
    const auto AddRow = [&](const QString& Caption, const char* Name, QWidget* Field) {
        auto* Label = new QLabel(Caption, this);
        Label->setObjectName(QLatin1String(Name));
        Label->setBuddy(Field);
        Form->addRow(Label, Field);
    };
    AddRow(kOmegaLabel, "OmegaLabel", OmegaEdit);
    AddRow(kToleranceLabel, "ToleranceLabel", ToleranceEdit);
    Form->addRow(QString(), RelativeCheck);
    AddRow(kMaxSweepsLabel, "MaxSweepsLabel", MaxSweepsEdit);

    auto* Hint = new QLabel(kHint, this);
    Hint->setObjectName(QStringLiteral("HintLabel"));
    Hint->setWordWrap(true);
    ErrorLabel = new QLabel(this);
    ErrorLabel->setObjectName(QStringLiteral("ErrorLabel"));
    ErrorLabel->setWordWrap(true);
    ErrorLabel->setForegroundRole(QPalette::BrightText);
    ErrorLabel->setStyleSheet(QStringLiteral("color: #b00020"));

    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::RestoreDefaults,
                                   this);
    Buttons->setObjectName(QStringLiteral("Buttons"));
    Buttons->button(QDialogButtonBox::RestoreDefaults)->setText(QStringLiteral("По &умолчанию"));
    // The fields are read once more at the moment of acceptance, so the dialog closes with OK only
    // if Read finds no fault, whatever state the button is in.
    connect(Buttons, &QDialogButtonBox::accepted, this, [this] {
        if (Acceptable()) accept();
    });
    connect(Buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Only refills the fields with a default-constructed settings object. The button has the reset
    // role, so it neither accepts nor rejects and the dialog stays open.
    connect(Buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked, this,
            [this] { SetSettings(TIterationSettings{}); });

    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Form);
    Layout->addWidget(Hint);
    Layout->addWidget(ErrorLabel);
    Layout->addStretch(1);
    Layout->addWidget(Buttons);

    // The check box and the spin box are not connected: their values are read at the next
    // validation or on OK.
    for (QLineEdit* Edit : {OmegaEdit, ToleranceEdit}) connect(Edit, &QLineEdit::textChanged, this, [this] { Validate(); });
    // reading order: the fields top to bottom, then the buttons
    setTabOrder(OmegaEdit, ToleranceEdit);
    // Each call places its second widget right after its first, so the chain has to be built from
    // the top down.
    setTabOrder(ToleranceEdit, RelativeCheck);
    setTabOrder(RelativeCheck, MaxSweepsEdit);
    setTabOrder(MaxSweepsEdit, Buttons);
    // Comes last because it writes to every field and, through Validate, to the error label and
    // the OK button.
    SetSettings(TIterationSettings{});
}

// Each setText that changes a text emits textChanged, so Validate can run while only some fields
// are new. The call at the end settles the message and the button for the complete set.
void TIterationsDialog::SetSettings(const TIterationSettings& Settings) {
    // ω as the general format writes it (15 digits: what was typed, not the double's binary tail);
    // the tolerance as the shortest text that reads back to the same 80 bits
    OmegaEdit->setText(Q(FormatGeneral(static_cast<Extended>(Settings.Omega), Separator_)));
    ToleranceEdit->setText(Q(FormatShortest(Settings.Tolerance, Separator_)));
    RelativeCheck->setChecked(Settings.RelativeTolerance);
    // The comparison is made in 64 bits, before the cast to int. A limit of 5000000000 becomes
    // 2147483647; cast directly, it would typically wrap to 705032704.
    const auto Max = static_cast<std::uint64_t>(MaxSweepsEdit->maximum());
    MaxSweepsEdit->setValue(static_cast<int>(Settings.MaxSweeps > Max ? Max : Settings.MaxSweeps));
    Validate();
}

// Stops at the first text that does not parse, so Out may be filled only in part. With a bad
// tolerance, ω is already stored while the check box and the limit have not been read.
QString TIterationsDialog::Read(TIterationSettings& Out) const {
    Extended Omega = 0;
    if (!TryStrToFloat(OmegaEdit->text().trimmed().toStdString(), Omega, Separator_)) return kOmegaNotNumber;
    // Parsed in extended precision and then narrowed, because Omega is stored as a double.
    Out.Omega = static_cast<double>(Omega);
    if (!TryStrToFloat(ToleranceEdit->text().trimmed().toStdString(), Out.Tolerance, Separator_))
        return kToleranceNotNumber;
    Out.RelativeTolerance = RelativeCheck->isChecked();
    Out.MaxSweeps = static_cast<std::uint64_t>(MaxSweepsEdit->value());
    // The values are judged only after all four are in Out. An empty reason means success.
    return Q(IterationSettingsError(Out));
}

TIterationSettings TIterationsDialog::Settings() const {
    TIterationSettings Out;
    // The reason is dropped here. After a parse failure, the fields not yet read keep their
    // defaults, so callers check Acceptable() first.
    Read(Out);
    return Out;
}

bool TIterationsDialog::Acceptable() const {
    TIterationSettings Out;
    return Read(Out).isEmpty();
}

// An empty reason both clears the message and enables OK, so the two cannot disagree.
void TIterationsDialog::Validate() {
    TIterationSettings Out;
    const QString Reason = Read(Out);
    ErrorLabel->setText(Reason);
    Buttons->button(QDialogButtonBox::Ok)->setEnabled(Reason.isEmpty());
}

} // namespace zynt
