// The settings tab: the settings saved into the settings file and the database, the background
// pictures, the database file, and the tariff list with the two current tariffs.

#include "gui/console/settingstab.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "domain/money.h"
#include "domain/texts.h"
#include "gate/state.h"
#include "gui/console/context.h"
#include "gui/console/customersettings.h"
#include "gui/widgets/dialogs.h"
#include "gui/widgets/guard.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/spinfield.h"
#include "gui/widgets/textgrid.h"
#include "gui/widgets/widgets.h"
#include "io/inifile.h"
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
    Ui::SettingsTab form;
    form.setupUi(this);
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
    customerSettings_ = new CustomerSettingsDialog(context_.settings, context_.dialogs(), this);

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
    connect(tariffs_, &QAbstractItemView::clicked, this,
            [this]() { runGuarded(dialogs(), [this]() { onTariffPicked(); }); });
}

Dialogs& SettingsTab::dialogs() const {
    return context_.dialogs();
}

QString SettingsTab::closeCode() const {
    return closeCode_->text();
}

QString SettingsTab::certificateCode() const {
    return certificateCode_->text();
}

QString SettingsTab::reportCode() const {
    return reportCode_->text();
}

int SettingsTab::freeMinutes() const {
    return freeMinutes_->value();
}

QString SettingsTab::freeMinutesText() const {
    return freeMinutes_->textValue();
}

QString SettingsTab::logoText() const {
    return logo_->text();
}

bool SettingsTab::printingEnabled() const {
    return printing_->isChecked();
}

int SettingsTab::posts() const {
    return posts_->value();
}

int SettingsTab::messageSeconds() const {
    return messageTime_->value();
}

int SettingsTab::openDelaySeconds() const {
    return openDelay_->value();
}

QString SettingsTab::databasePath() const {
    return databasePath_->text();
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

void SettingsTab::loadSettings() {
    const SettingsFile& s = context_.settings;
    AppState& state = context_.state;
    const auto ifPresent = [&s](const char* section, const char* key, auto&& apply) {
        const QString value = s.read_setting(QString::fromLatin1(section), QString::fromLatin1(key));
        if (!value.isEmpty())
            apply(value);
    };

    ifPresent("spravka", "password2", [this](const QString& v) { certificateCode_->setText(trimBlanks(v)); });
    ifPresent("logo", "text", [this](const QString& v) { logo_->setText(v); });
    const QString intime = s.read_setting(QStringLiteral("intime"), QStringLiteral("text"));
    freeMinutes_->setTextValue(intime.isEmpty() ? QStringLiteral("5") : intime);
    ifPresent("print", "onoff", [this](const QString& v) { printing_->setChecked(v == QLatin1String("1")); });
    ifPresent("db", "path", [this](const QString& v) { databasePath_->setText(v); });
    ifPresent("login", "password", [this](const QString& v) { closeCode_->setText(v); });
    ifPresent("otchet", "password3", [this](const QString& v) { reportCode_->setText(v); });
    ifPresent("vert", "value", [this](const QString& v) { controlsOffset_->setTextValue(v); });
    state.controlsOffset = controlsOffset_->value();
    ifPresent("oldvert", "value", [&state](const QString& v) {
        // Not a field, so nothing corrects it: a value that is no whole number ends start-up here.
        const std::optional<qint64> n = parseWholeNumber(v);
        if (!n || *n < INT32_MIN || *n > INT32_MAX) {
            throw std::runtime_error(
                QStringLiteral("'%1' is not a valid integer value").arg(v).toStdString());
        }
        state.oldControlsOffset = static_cast<std::int32_t>(*n);
    });
    ifPresent("timers", "time1", [this](const QString& v) { messageTime_->setTextValue(v); });
    ifPresent("timers", "time2", [this](const QString& v) { openDelay_->setTextValue(v); });
}

void SettingsTab::showWebPage(const QString& text) {
    webPage_->setText(text);
}

bool SettingsTab::loadFromDatabase() {
    Store& store = context_.store;
    AppState& state = context_.state;
    bool picturesShown = true;
    const auto tryPicture = [&](QLabel* preview, const QString& path) {
        try {
            preview->setPixmap(readPicture(path));
        } catch (const PictureError&) {
            picturesShown = false;
        }
    };
    state.entryPicturePath = store.latestEntryPicture();
    tryPicture(entryPreview_, state.entryPicturePath);
    state.exitPicturePath = store.latestExitPicture();
    tryPicture(exitPreview_, state.exitPicturePath);

    const std::optional<qint64> posts = store.latestPostsCount();
    posts_->setTextValue(posts ? QString::number(*posts) : QStringLiteral("0"));

    const QString tarif1 = context_.settings.read_setting(QStringLiteral("tarifs"), QStringLiteral("1"));
    if (!tarif1.isEmpty())
        operatorTariff_->setText(tarif1);
    const QString tarif0 = context_.settings.read_setting(QStringLiteral("tarifs"), QStringLiteral("0"));
    if (!tarif0.isEmpty())
        selfServiceTariff_->setText(tarif0);
    loadTariffList(true);
    return picturesShown;
}

void SettingsTab::loadTariffList(bool resolveCurrent) {
    AppState& state = context_.state;
    const QVector<Tariff> list = context_.store.tariffs();
    if (resolveCurrent) {
        state.operatorTariffId = 0;
        state.selfServiceTariffId = 0;
    }
    QVector<QString> cells;
    cells.reserve(list.size() * 3);
    for (const Tariff& t : list) {
        cells << t.price << t.description << QString::number(t.id);
        if (!resolveCurrent)
            continue;
        // Ids are 32-bit: a larger key keeps its low half.
        // Names compare as written, line breaks and control characters as blanks on both sides: the
        // settings file holds a name's line breaks as blanks.
        const QString name = controlsAsBlanks(t.description);
        if (name == controlsAsBlanks(operatorTariff_->text()))
            state.operatorTariffId = static_cast<std::int32_t>(t.id);
        if (name == controlsAsBlanks(selfServiceTariff_->text()))
            state.selfServiceTariffId = static_cast<std::int32_t>(t.id);
    }
    // The selected row survives a reload while it is still in the list, else the last row is taken.
    const int selected = tariffs_->currentRow();
    tariffs_->cells()->replaceAll(std::move(cells));
    const int rows = tariffs_->rows();
    tariffs_->setCurrentRow(selected < 0 ? 0 : std::min(selected, rows - 1));
}

void SettingsTab::saveSettings() {
    AppState& state = context_.state;
    // Each key is written before the next, so a failing write leaves the earlier keys saved and ends
    // the save there: no snapshot and no "Save".
    const auto put = [this](const char* section, const char* key, const QString& value) {
        context_.settings.write_setting(QString::fromLatin1(section), QString::fromLatin1(key), value);
    };
    const MailAccount mail = mailAccount ? mailAccount() : MailAccount();
    put("print", "onoff", printing_->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    put("logo", "text", logo_->text());
    put("intime", "text", freeMinutes_->textValue());
    put("mail", "mail", mail.mailbox);
    put("mail", "login", mail.login);
    put("mail", "password", mail.password);
    put("mail", "res", mail.recipients);
    put("timers", "time1", messageTime_->textValue());
    put("timers", "time2", openDelay_->textValue());
    if (messageTimeSaved)
        messageTimeSaved(messageTime_->value());

    put("db", "path", databasePath_->text());
    put("login", "password", closeCode_->text());
    put("spravka", "password2", certificateCode_->text());
    put("otchet", "password3", reportCode_->text());
    put("vert", "value", controlsOffset_->textValue());
    state.oldControlsOffset = state.controlsOffset;
    put("oldvert", "value", QString::number(state.oldControlsOffset));
    state.controlsOffset = controlsOffset_->value();
    put("tarifs", "1", operatorTariff_->text());
    put("tarifs", "0", selfServiceTariff_->text());

    SettingsSnapshot snapshot;
    snapshot.entryPicture = state.entryPicturePath;
    snapshot.exitPicture = state.exitPicturePath;
    snapshot.messageSeconds = messageTime_->value();
    snapshot.openDelaySeconds = openDelay_->value();
    snapshot.operatorTariffId = state.operatorTariffId;
    snapshot.selfServiceTariffId = state.selfServiceTariffId;
    snapshot.posts = posts_->value();
    context_.store.addSnapshot(snapshot);

    dialogs().message(QStringLiteral("Save"));
}

QString SettingsTab::choosePicture(QLabel* preview) {
    // The shipped pictures of every size are where the owner looks first.
    const QString shipped = context_.services.shippedPictures;
    const QString path = dialogs().openFile(this, QString(), pictureFilter(),
                                            QFileInfo(shipped).isDir() ? shipped : QString());
    if (path.isEmpty())
        return QString();
    preview->setPixmap(readPicture(path));
    return path;
}

void SettingsTab::chooseEntryPicture() {
    const QString path = choosePicture(entryPreview_);
    if (path.isEmpty())
        return;
    context_.store.addEntryPicture(path);
    context_.state.entryPicturePath = path;
}

void SettingsTab::chooseExitPicture() {
    const QString path = choosePicture(exitPreview_);
    if (path.isEmpty())
        return;
    context_.store.addExitPicture(path);
    context_.state.exitPicturePath = path;
}

void SettingsTab::usePicture(bool exitGate, const QString& path) {
    if (exitGate) {
        context_.store.addExitPicture(path);
        context_.state.exitPicturePath = path;
    } else {
        context_.store.addEntryPicture(path);
        context_.state.entryPicturePath = path;
    }
    try {
        (exitGate ? exitPreview_ : entryPreview_)->setPixmap(readPicture(path));
    } catch (const PictureError&) {
        // The terminal says so when it opens with it.
    }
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
    context_.store.addTariff(oneLineName(tariffName_->text()), price);
    loadTariffList(false);
}

void SettingsTab::changeTariff() {
    const int row = selectedTariffRow();
    const QString price = checkedPrice();
    // Every tariff with the selected row's description changes, not only that row.
    context_.store.changeTariffs(tariffs_->cell(1, row), oneLineName(tariffName_->text()), price);
    loadTariffList(false);
}

void SettingsTab::onTariffPicked() {
    const int row = selectedTariffRow();
    tariffName_->setText(tariffs_->cell(1, row));
    tariffPrice_->setText(tariffs_->cell(0, row));
}

void SettingsTab::setSelfServiceTariff() {
    const int row = selectedTariffRow();
    selfServiceTariff_->setText(tariffs_->cell(1, row));
    const QString id = tariffs_->cell(2, row);
    if (!id.isEmpty())
        context_.state.selfServiceTariffId = id.toInt();
}

void SettingsTab::setOperatorTariff() {
    const int row = selectedTariffRow();
    operatorTariff_->setText(tariffs_->cell(1, row));
    const QString id = tariffs_->cell(2, row);
    if (!id.isEmpty())
        context_.state.operatorTariffId = id.toInt();
}

}  // namespace lavena
