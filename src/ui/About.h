#pragma once
// The About box: product name, what the program does, its version and the Qt
// it runs on. Shown modally by the main window's "&О программе".

#include <QDialog>

namespace zynt {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* Parent = nullptr);

protected:
    void showEvent(QShowEvent* Event) override;
};

} // namespace zynt
