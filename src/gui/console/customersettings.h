#pragma once

#include <QDialog>

class QCheckBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace lavena {

class Dialogs;
class SiteSettings;

// The settings about customers, opened from the settings tab: the bonus for regulars and how long
// phone numbers are kept. It shows the settings file's values when opened and writes them when
// saved. The form is customersettings.ui.
class CustomerSettingsDialog : public QDialog {
    Q_OBJECT
public:
    CustomerSettingsDialog(const SiteSettings& settings, Dialogs& dialogs, QWidget* parent = nullptr);

    // Puts the saved values into the fields.
    void load();
    // "Сохранить": writes the fields and closes; throws when the file cannot be written, and the
    // dialog stays open then.
    void save();

    Dialogs& dialogs() const { return dialogs_; }

private:
    // The bonus field's range follows its kind: minutes up to a day, a percentage up to 100.
    void followBonusKind();

    const SiteSettings& settings_;
    Dialogs& dialogs_;
    QCheckBox* on_;
    QSpinBox* every_;
    QSpinBox* days_;
    QSpinBox* bonus_;
    QRadioButton* minutes_;
    QRadioButton* percent_;
    QSpinBox* keepMonths_;
    QPushButton* saveButton_;
    QPushButton* cancelButton_;
};

}  // namespace lavena
