/*
 * Edits the loyalty rule and how long phone numbers are kept, in a dialog over the site's
 * settings. The constructor binds the form's controls, sets each spin box's range from the
 * LoyaltyRule limits and makes the bonus field's range follow the chosen bonus kind. It puts no
 * values into the fields: load copies them in from the settings and must run before the dialog is
 * shown. save reads the fields back into one LoyaltyRule and a month count, writes both, logs them
 * and accepts the dialog.
 */
#include "gui/console/customersettings.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "gui/widgets/guard.h"
#include "gui/widgets/widgets.h"
#include "io/log.h"
#include "site/sitesettings.h"
#include "ui_customersettings.h"

namespace lavena {

CustomerSettingsDialog::CustomerSettingsDialog(const SiteSettings& settings, Dialogs& dialogs,
                                               QWidget* parent)
    : QDialog(parent), settings_(settings), dialogs_(dialogs) {
    setFont(tahoma(13));  // the console's face
    Ui::CustomerSettingsDialog form;
    form.setupUi(this);
    applyFormFonts(this);
    on_ = formControl<QCheckBox>(this, "cb_loyalty");
    every_ = formControl<QSpinBox>(this, "se_loyalty_every");
    days_ = formControl<QSpinBox>(this, "se_loyalty_days");
    bonus_ = formControl<QSpinBox>(this, "se_loyalty_bonus");
    minutes_ = formControl<QRadioButton>(this, "rb_bonus_minutes");
    percent_ = formControl<QRadioButton>(this, "rb_bonus_percent");
    keepMonths_ = formControl<QSpinBox>(this, "se_keep_months");
    saveButton_ = formControl<QPushButton>(this, "btn_customers_save");
    cancelButton_ = formControl<QPushButton>(this, "btn_customers_cancel");

    every_->setRange(LoyaltyRule::kMinEvery, LoyaltyRule::kMaxEvery);
    days_->setRange(LoyaltyRule::kMinDays, LoyaltyRule::kMaxDays);
    // Zero months is allowed; the save log reads it as keeping numbers always.
    keepMonths_->setRange(0, kMaxPhoneKeepMonths);
    // toggled fires both when minutes_ is checked and when it is unchecked, so switching to
    // percent also reaches followBonusKind.
    connect(minutes_, &QRadioButton::toggled, this, [this]() { followBonusKind(); });
    onClick(saveButton_, this, &CustomerSettingsDialog::save);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

void CustomerSettingsDialog::followBonusKind() {
    bonus_->setRange(1, minutes_->isChecked() ? LoyaltyRule::kMaxMinutes : LoyaltyRule::kMaxPercent);
}

void CustomerSettingsDialog::load() {
    const LoyaltyRule rule = settings_.loyalty();
    on_->setChecked(rule.on);
    every_->setValue(rule.every);
    days_->setValue(rule.days);
    (rule.bonus.kind == BonusKind::Percent ? percent_ : minutes_)->setChecked(true);
    // Called directly because setChecked on a radio that is already checked emits no toggled. It
    // also has to run before setValue, because QSpinBox clamps a value to its current range: a
    // minutes bonus above the percent maximum would be cut down if the range still followed
    // percent.
    followBonusKind();
    bonus_->setValue(rule.bonus.value);
    keepMonths_->setValue(settings_.phoneKeepMonths());
}

void CustomerSettingsDialog::save() {
    LoyaltyRule rule;
    rule.on = on_->isChecked();
    rule.every = every_->value();
    rule.days = days_->value();
    // The kind is taken from the percent radio, so any other state of the pair counts as minutes.
    rule.bonus = {percent_->isChecked() ? BonusKind::Percent : BonusKind::Minutes, bonus_->value()};
    // If either write throws, the log line and accept are skipped and the dialog stays open with
    // the fields as typed.
    settings_.setLoyalty(rule);
    settings_.setPhoneKeepMonths(keepMonths_->value());
    Log::line(
        QStringLiteral("customer settings saved: bonus for regulars %1, every %2th visit in %3 days, %4 %5; "
                       "phone numbers kept %6")
            .arg(rule.on ? QStringLiteral("on") : QStringLiteral("off"))
            .arg(rule.every)
            .arg(rule.days)
            .arg(rule.bonus.value)
            .arg(rule.bonus.kind == BonusKind::Percent ? QStringLiteral("percent off")
                                                       : QStringLiteral("free minutes"))
            .arg(keepMonths_->value() == 0 ? QStringLiteral("always")
                                           : QStringLiteral("%1 months").arg(keepMonths_->value())));
    // Reached only after both writes have returned.
    accept();
}

}  // namespace lavena
