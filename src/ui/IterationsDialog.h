#pragma once
// The "Итерации…" dialog: the relaxation factor ω, the stopping tolerance
// (absolute or relative to the free terms) and the limit of sweeps of the
// iterative methods.

#include <QDialog>

#include "solvers/RunOptions.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zynt {

/// Edits a TIterationSettings. Numbers are typed in the user's notation
/// (Separator); OK stays disabled while a field holds no value an iteration
/// can take, and the reason shows under the fields.
class TIterationsDialog : public QDialog {
    Q_OBJECT
public:
    TIterationsDialog(char Separator, QWidget* Parent = nullptr);

    void SetSettings(const TIterationSettings& Settings);
    /// The settings the fields hold; meaningful only when Acceptable().
    TIterationSettings Settings() const;
    /// Whether the fields hold settings an iteration can take.
    bool Acceptable() const;

private:
    /// Reads the fields into Out; the reason of the first bad one, or empty.
    QString Read(TIterationSettings& Out) const;
    void Validate();

    char Separator_;
    QLineEdit* OmegaEdit;
    QLineEdit* ToleranceEdit;
    QCheckBox* RelativeCheck;
    QSpinBox* MaxSweepsEdit;
    QLabel* ErrorLabel;
    QDialogButtonBox* Buttons;
};

} // namespace zynt
