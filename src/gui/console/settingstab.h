#pragma once

#include <QString>
#include <QVector>
#include <QWidget>
#include <array>

#include "domain/barrier.h"
#include "domain/records.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace lavena {

class CustomerSettingsDialog;
class Dialogs;
class SpinField;
class TextGrid;
struct ConsoleContext;

// The settings tab: the background pictures, the database path, the codes, the timers, the posts,
// the print switch, the logo, the free minutes, the tariffs with the two current ones, and the two
// gates' barriers. It shows and edits the settings in force (the site's): a change in a field is in
// force at once, and the file is written by "Сохранить настройки", the site's to do; a barrier's
// fields come into force with that save, when the site sets its barriers up anew. The form is
// settingstab.ui; it is taller than the console, so the tab scrolls.
class SettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTab(ConsoleContext& context, QWidget* parent = nullptr);

    // Shows the background pictures in force in the previews; what could not be shown, in
    // words (empty when both were).
    QString showPictures();
    // Shows the tariff list; the selected row survives while it is still in the list.
    void showTariffs(const QVector<Tariff>& list);
    // The line about the owner's page: its address and its certificate's fingerprint.
    void showWebPage(const QString& text);

    // --- what the buttons do ---
    void saveSettings();  // "Сохранить настройки"
    void chooseEntryPicture();
    void chooseExitPicture();
    void chooseDatabaseFile();
    void addTariff();
    void changeTariff();
    void onTariffPicked();
    void setSelfServiceTariff();
    void setOperatorTariff();
    // "Бонусы и номера телефонов…": the customer settings, as saved, in a dialog of their own.
    void openCustomerSettings();
    CustomerSettingsDialog* customerSettings() const { return customerSettings_; }
    // "Проверить" beside a gate's barrier: the fields as they stand now tried on their board, and
    // what came of it beside the button (a value that cannot be used is said there instead).
    void checkBarrier(BarrierGate gate);

    // Filters of the two open-file dialogs.
    static QString pictureFilter();
    static QString databaseFilter();

    Dialogs& dialogs() const;

private:
    // Puts the settings in force into the fields that do not show them already.
    void showSettings();
    // Follows each field's edits into the settings in force.
    void followEdits();
    // The number a spin field's text comes to, as if the field were left now.
    static int numberIn(const SpinField* field);
    // Asks for a background picture of a gate, shows it in the preview and puts it in force.
    void choosePicture(bool exitGate);
    // Shows a picture file in a preview; throws PictureError when it cannot be read.
    static void showPreview(QLabel* preview, const QString& path);
    // The selected row of the tariff list; throws with a clear message when the list is empty.
    int selectedTariffRow() const;
    // The price field's text when it is a price per minute; throws with a clear message otherwise.
    QString checkedPrice() const;

    // The fields of one gate's barrier, the keys of its section in the file.
    struct BarrierFields {
        BarrierGate gate = BarrierGate::In;
        QLineEdit* device = nullptr;
        QLineEdit* unit = nullptr;
        QLineEdit* openCoil = nullptr;
        QLineEdit* pulseMs = nullptr;
        QLineEdit* loopInput = nullptr;
        QLineEdit* emergencyInput = nullptr;
        QLineEdit* passageSeconds = nullptr;
        QPushButton* check = nullptr;
        QLabel* checkResult = nullptr;

        QList<QLineEdit*> edits() const;
        BarrierSettingsText text() const;
    };
    // The fields of a gate's barrier found in the form by their names ("barrierIn…", "barrierOut…").
    BarrierFields barrierFieldsOf(BarrierGate gate, const char* prefix) const;
    BarrierFields& fieldsOf(BarrierGate gate);

    ConsoleContext& context_;
    bool showing_ = false;       // the fields are being set from the settings: nothing to follow
    bool previewShown_ = false;  // a picture chosen here is in its preview already: not read again

    QPushButton* entryPictureButton_;
    QLabel* entryPreview_;
    QPushButton* exitPictureButton_;
    QLabel* exitPreview_;
    QLineEdit* tariffName_;
    QLineEdit* tariffPrice_;
    QPushButton* addTariffButton_;
    QPushButton* changeTariffButton_;
    TextGrid* tariffs_;
    QLineEdit* selfServiceTariff_;
    QPushButton* setSelfServiceButton_;
    QLineEdit* operatorTariff_;
    QPushButton* setOperatorButton_;
    QPushButton* databaseButton_;
    QLineEdit* databasePath_;
    QLineEdit* closeCode_;
    QLineEdit* certificateCode_;
    QLineEdit* reportCode_;
    SpinField* controlsOffset_;
    SpinField* messageTime_;
    SpinField* openDelay_;
    SpinField* posts_;
    QCheckBox* printing_;
    QLabel* webPage_;
    QLineEdit* logo_;
    SpinField* freeMinutes_;
    QPushButton* saveButton_;
    QPushButton* customersButton_;
    CustomerSettingsDialog* customerSettings_;
    std::array<BarrierFields, 2> barriers_;  // entry, exit
};

}  // namespace lavena
