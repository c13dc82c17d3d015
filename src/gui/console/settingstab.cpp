// The settings tab: the settings saved into the settings file and the database, the background
// pictures, the database file, the tariff list with the two current tariffs, and the barriers.

#include "gui/console/settingstab.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollArea>
#include <QVBoxLayout>
#include <limits>

#include "domain/money.h"
#include "domain/texts.h"
#include "gui/console/context.h"
#include "gui/console/customersettings.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "site/sitesettings.h"
#include "store/store.h"
#include "ui_settingstab.h"

namespace lavena {

namespace {

// A refusal the operator can act on; shown like any other failure of a handler.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace

SettingsTab::SettingsTab(ConsoleContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setFont(tahoma(13));  // the console's face
    // The barriers' fields lie below the rest, lower than the console is tall: the form scrolls, the
    // tab keeps the form's name.
    auto* page = new QWidget;
    Ui::SettingsTab form;
    form.setupUi(page);
    setObjectName(page->objectName());
    page->setObjectName(QStringLiteral("settingsPage"));
    page->setMinimumHeight(page->height());
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(page);
    auto* whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, 0);
    whole->addWidget(scroll);
    applyFormFonts(this);
    entryPictureButton_ = formControl<QPushButton>(this, "SCButton1");
    entryPreview_ = formControl<QLabel>(this, "img1");
    exitPictureButton_ = formControl<QPushButton>(this, "SCButton2");
    exitPreview_ = formControl<QLabel>(this, "img2");
    tariffName_ = formControl<QLineEdit>(this, "e_tarifname");
    tariffPrice_ = formControl<QLineEdit>(this, "e_cena");
    addTariffButton_ = formControl<QPushButton>(this, "SCButton3");
    changeTariffButton_ = formControl<QPushButton>(this, "SCButton4");
    tariffs_ = formControl<TextGrid>(this, "ncgrd3");
    selfServiceTariff_ = formControl<QLineEdit>(this, "e_tarif0");
    setSelfServiceButton_ = formControl<QPushButton>(this, "SCButton9");
    operatorTariff_ = formControl<QLineEdit>(this, "e_tarif1");
    setOperatorButton_ = formControl<QPushButton>(this, "SCButton10");
    databaseButton_ = formControl<QPushButton>(this, "SCButton8");
    databasePath_ = formControl<QLineEdit>(this, "SCFrameEdit3");
    closeCode_ = formControl<QLineEdit>(this, "e_password");
    certificateCode_ = formControl<QLineEdit>(this, "e_password2");
    reportCode_ = formControl<QLineEdit>(this, "e_password3");
    controlsOffset_ = formControl<SpinField>(this, "se_vert");
    messageTime_ = formControl<SpinField>(this, "se_time1");
    openDelay_ = formControl<SpinField>(this, "se_time2");
    posts_ = formControl<SpinField>(this, "se_posts");
    printing_ = formControl<QCheckBox>(this, "cb_print");
    webPage_ = formControl<QLabel>(this, "Label_web");
    logo_ = formControl<QLineEdit>(this, "e_logo");
    freeMinutes_ = formControl<SpinField>(this, "se_intime");
    saveButton_ = formControl<QPushButton>(this, "btn_options");
    customersButton_ = formControl<QPushButton>(this, "btn_customers");
    customerSettings_ = new CustomerSettingsDialog(context_.settings(), context_.dialogs(), this);
    barriers_ = {barrierFieldsOf(BarrierGate::In, "barrierIn"),
                 barrierFieldsOf(BarrierGate::Out, "barrierOut")};

    tariffs_->setColumns({QStringLiteral("Цена"), QStringLiteral("Наименование"), QStringLiteral("Tarif_id")},
                         {100, 200, 50});
    tariffs_->setRows(5);
    changeTariffButton_->setToolTip(QStringLiteral("Do not change on work time!!"));

    // Labels sized to their text in the face they show it in.
    for (const char* name :
         {"Label_password", "Label_password2", "Label_password3", "Label1", "Label2", "Label_time1",
          "Label_time2", "Label_vert1", "Label_vert2", "SCLabel5", "Label_logo", "Label_intime"}) {
        formControl<QLabel>(this, name)->adjustSize();
    }

    onClick(saveButton_, this, &SettingsTab::saveSettings);
    onClick(entryPictureButton_, this, &SettingsTab::chooseEntryPicture);
    onClick(exitPictureButton_, this, &SettingsTab::chooseExitPicture);
    onClick(databaseButton_, this, &SettingsTab::chooseDatabaseFile);
    onClick(addTariffButton_, this, &SettingsTab::addTariff);
    onClick(changeTariffButton_, this, &SettingsTab::changeTariff);
    onClick(setSelfServiceButton_, this, &SettingsTab::setSelfServiceTariff);
    onClick(setOperatorButton_, this, &SettingsTab::setOperatorTariff);
    onClick(customersButton_, this, &SettingsTab::openCustomerSettings);
    for (const BarrierFields& fields : barriers_) {
        connect(fields.check, &QPushButton::clicked, this, [this, gate = fields.gate]() {
            runGuarded(dialogs(), [this, gate]() { checkBarrier(gate); });
        });
    }
    connect(tariffs_, &QAbstractItemView::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { onTariffPicked(); }); });
    followEdits();
    connect(&context_.settings(), &SiteSettings::changed, this, &SettingsTab::showSettings);
    connect(&context_.site, &Site::tariffsLoaded, this, &SettingsTab::showTariffs);
    connect(&context_.site, &Site::pictureChanged, this, [this](bool exitGate, const QString& path) {
        if (previewShown_)
            return;
        try {
            showPreview(exitGate ? exitPreview_ : entryPreview_, path);
        } catch (const PictureError&) {
            // The terminal says so when it opens with it.
        }
    });
}

int SettingsTab::numberIn(const SpinField* field) {
    const bool ranged = field->minimum() != std::numeric_limits<int>::min() ||
                        field->maximum() != std::numeric_limits<int>::max();
    return ranged ? SiteSettings::fieldNumber(field->text(), field->minimum(), field->maximum())
                  : SiteSettings::fieldNumber(field->text());
}

void SettingsTab::followEdits() {
    SiteSettings& s = context_.settings();
    const auto follow = [this](QLineEdit* field, void (SiteSettings::*set)(const QString&)) {
        connect(field, &QLineEdit::textChanged, this, [this, set](const QString& text) {
            if (!showing_)
                (context_.settings().*set)(text);
        });
    };
    follow(closeCode_, &SiteSettings::setCloseCode);
    follow(certificateCode_, &SiteSettings::setCertificateCode);
    follow(reportCode_, &SiteSettings::setReportCode);
    follow(logo_, &SiteSettings::setLogoText);
    follow(databasePath_, &SiteSettings::setDatabasePath);
    follow(selfServiceTariff_, &SiteSettings::setSelfServiceTariffName);
    follow(operatorTariff_, &SiteSettings::setOperatorTariffName);
    // A spin field's number counts as typed, as if the field had been left: what the customer's
    // ticket says is what staff see.
    const auto followNumber = [this](SpinField* field, void (SiteSettings::*set)(int)) {
        connect(field, &QSpinBox::textChanged, this, [this, field, set]() {
            if (!showing_)
                (context_.settings().*set)(numberIn(field));
        });
    };
    followNumber(freeMinutes_, &SiteSettings::setFreeMinutes);
    followNumber(posts_, &SiteSettings::setPosts);
    followNumber(messageTime_, &SiteSettings::setMessageSeconds);
    followNumber(openDelay_, &SiteSettings::setOpenDelaySeconds);
    followNumber(controlsOffset_, &SiteSettings::setControlsOffsetField);
    connect(printing_, &QCheckBox::toggled, this, [this, &s](bool on) {
        if (!showing_)
            s.setPrintingEnabled(on);
    });
    // A barrier's fields go into the settings together, as its section; what a check said of the
    // fields before is no longer said of them.
    for (BarrierFields& fields : barriers_) {
        for (QLineEdit* edit : fields.edits()) {
            connect(edit, &QLineEdit::textChanged, this, [this, &fields]() {
                if (showing_)
                    return;
                context_.settings().setBarrierText(fields.gate, fields.text());
                if (fields.check->isEnabled())
                    fields.checkResult->clear();
            });
        }
    }
}

void SettingsTab::showSettings() {
    const SiteSettings& s = context_.settings();
    const QScopedValueRollback<bool> showing(showing_, true);
    const auto text = [](QLineEdit* field, const QString& value) {
        if (field->text() != value)
            field->setText(value);
    };
    // A field whose text already comes to the number is left as it is: staff may be typing in it.
    const auto number = [](SpinField* field, int value) {
        if (numberIn(field) != value)
            field->setValue(value);
    };
    text(closeCode_, s.closeCode());
    text(certificateCode_, s.certificateCode());
    text(reportCode_, s.reportCode());
    text(logo_, s.logoText());
    text(databasePath_, s.databasePath());
    text(selfServiceTariff_, s.selfServiceTariffName());
    text(operatorTariff_, s.operatorTariffName());
    number(freeMinutes_, s.freeMinutes());
    number(posts_, s.posts());
    number(messageTime_, s.messageSeconds());
    number(openDelay_, s.openDelaySeconds());
    number(controlsOffset_, s.controlsOffsetField());
    if (printing_->isChecked() != s.printingEnabled())
        printing_->setChecked(s.printingEnabled());
    for (const BarrierFields& fields : barriers_) {
        const BarrierSettingsText t = s.barrierText(fields.gate);
        text(fields.device, t.device);
        text(fields.unit, t.unit);
        text(fields.openCoil, t.openCoil);
        text(fields.pulseMs, t.pulseMs);
        text(fields.loopInput, t.loopInput);
        text(fields.emergencyInput, t.emergencyInput);
        text(fields.passageSeconds, t.passageSeconds);
    }
}

Dialogs& SettingsTab::dialogs() const {
    return context_.dialogs();
}

void SettingsTab::openCustomerSettings() {
    customerSettings_->load();
    customerSettings_->open();
}

QString SettingsTab::pictureFilter() {
    return QStringLiteral("BMP-картинка (*.bmp)");
}

// Only a file of exactly this name is offered.
QString SettingsTab::databaseFilter() {
    return QStringLiteral("База данных (lavena.db)");
}

void SettingsTab::showWebPage(const QString& text) {
    webPage_->setText(text);
}

void SettingsTab::showPreview(QLabel* preview, const QString& path) {
    // The preview keeps the picture at the size it shows it: a background of the screen's size,
    // kept whole, would hold megabytes that the terminal holds once more.
    preview->setPixmap(readPreview(path, preview->contentsRect().size(), preview->devicePixelRatioF()));
}

QString SettingsTab::showPictures() {
    const SiteSettings& settings = context_.settings();
    QStringList problems;
    for (const auto& [preview, path] : {std::pair{entryPreview_, settings.picture(false)},
                                        std::pair{exitPreview_, settings.picture(true)}}) {
        try {
            showPreview(preview, path);
        } catch (const PictureError& e) {
            problems << QString::fromUtf8(e.what());
        }
    }
    return problems.join(QStringLiteral("; "));
}

void SettingsTab::showTariffs(const QVector<Tariff>& list) {
    QVector<QString> cells;
    cells.reserve(list.size() * 3);
    for (const Tariff& t : list)
        cells << t.price << t.description << QString::number(t.id);
    // The selected row survives a reload while it is still in the list, else the last row is taken.
    const int selected = tariffs_->currentRow();
    tariffs_->cells()->replaceAll(std::move(cells));
    const int rows = tariffs_->rows();
    tariffs_->setCurrentRow(selected < 0 ? 0 : std::min(selected, rows - 1));
}

void SettingsTab::saveSettings() {
    context_.site.saveSettings();
    dialogs().message(QStringLiteral("Save"));
}

void SettingsTab::choosePicture(bool exitGate) {
    // The shipped pictures of every size are where the owner looks first.
    const QString shipped = context_.services.shippedPictures;
    const QString path = dialogs().openFile(this, QString(), pictureFilter(),
                                            QFileInfo(shipped).isDir() ? shipped : QString());
    if (path.isEmpty())
        return;
    // A picture that cannot be read is refused here, before the database names it.
    showPreview(exitGate ? exitPreview_ : entryPreview_, path);
    const QScopedValueRollback<bool> shown(previewShown_, true);
    context_.site.usePicture(exitGate, path);
}

void SettingsTab::chooseEntryPicture() {
    choosePicture(false);
}

void SettingsTab::chooseExitPicture() {
    choosePicture(true);
}

void SettingsTab::chooseDatabaseFile() {
    // Only fills in the path: the open connection stays as it is until the next start.
    const QString path = dialogs().openFile(this, QString(), databaseFilter(), QString());
    if (!path.isEmpty())
        databasePath_->setText(path);
}

int SettingsTab::selectedTariffRow() const {
    if (tariffs_->rows() == 0)
        throw InputError("Список тарифов пуст: сначала добавьте тариф.");
    const int row = tariffs_->currentRow();
    return row < 0 ? 0 : row;
}

QString SettingsTab::checkedPrice() const {
    // A price that does not read as a number would make every later ticket of the tariff fail at
    // the gate, so it is refused here, where the operator can still correct it.
    const QString price = tariffPrice_->text();
    const std::optional<Money> m = Money::parse(price);
    if (!m || m->isNegative()) {
        throw InputError(QStringLiteral("Поле «Новая расценка»: «%1» не является ценой за минуту. "
                                        "Введите число не меньше 0, например %2.")
                             .arg(price, Money::fromUnits(125000).toText())
                             .toStdString());
    }
    return price;
}

void SettingsTab::addTariff() {
    const QString price = checkedPrice();
    context_.site.addTariff(oneLineName(tariffName_->text()), price);
}

void SettingsTab::changeTariff() {
    const int row = selectedTariffRow();
    const QString price = checkedPrice();
    context_.site.changeTariffs(tariffs_->cell(1, row), oneLineName(tariffName_->text()), price);
}

void SettingsTab::onTariffPicked() {
    const int row = selectedTariffRow();
    tariffName_->setText(tariffs_->cell(1, row));
    tariffPrice_->setText(tariffs_->cell(0, row));
}

void SettingsTab::setSelfServiceTariff() {
    const int row = selectedTariffRow();
    context_.site.chooseTariff(SelfServicePost, tariffs_->cell(1, row), tariffs_->cell(2, row).toInt());
}

void SettingsTab::setOperatorTariff() {
    const int row = selectedTariffRow();
    context_.site.chooseTariff(OperatorPost, tariffs_->cell(1, row), tariffs_->cell(2, row).toInt());
}

// --- the barriers ---

QList<QLineEdit*> SettingsTab::BarrierFields::edits() const {
    return {device, unit, openCoil, pulseMs, loopInput, emergencyInput, passageSeconds};
}

BarrierSettingsText SettingsTab::BarrierFields::text() const {
    return {device->text(),    unit->text(),           openCoil->text(),      pulseMs->text(),
            loopInput->text(), emergencyInput->text(), passageSeconds->text()};
}

SettingsTab::BarrierFields SettingsTab::barrierFieldsOf(BarrierGate gate, const char* prefix) const {
    const auto named = [prefix](const char* field) { return QByteArray(prefix).append(field); };
    const auto edit = [&](const char* field) {
        return formControl<QLineEdit>(this, named(field).constData());
    };
    BarrierFields f;
    f.gate = gate;
    f.device = edit("Device");
    f.unit = edit("Unit");
    f.openCoil = edit("OpenCoil");
    f.pulseMs = edit("PulseMs");
    f.loopInput = edit("LoopInput");
    f.emergencyInput = edit("EmergencyInput");
    f.passageSeconds = edit("PassageSeconds");
    f.check = formControl<QPushButton>(this, named("Check").constData());
    f.checkResult = formControl<QLabel>(this, named("CheckResult").constData());
    return f;
}

SettingsTab::BarrierFields& SettingsTab::fieldsOf(BarrierGate gate) {
    return barriers_[gate == BarrierGate::In ? 0 : 1];
}

void SettingsTab::checkBarrier(BarrierGate gate) {
    BarrierFields& fields = fieldsOf(gate);
    QStringList problems;
    const BarrierSettings settings =
        barrierSettingsOf(SiteSettings::barrierSection(gate), fields.text(), &problems);
    if (!problems.isEmpty()) {
        fields.checkResult->setText(problems.join(QLatin1Char('\n')));
        return;
    }
    fields.checkResult->setText(QStringLiteral("Проверка…"));
    fields.check->setEnabled(false);
    // The board answers, or is given up, a few seconds later; the console may be gone by then.
    const QPointer<SettingsTab> tab(this);
    context_.site.barriers().check(settings, [tab, gate](const QString& report) {
        if (!tab)
            return;
        BarrierFields& f = tab->fieldsOf(gate);
        f.checkResult->setText(report);
        f.check->setEnabled(true);
    });
}

}  // namespace lavena
