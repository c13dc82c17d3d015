#pragma once

#include <QString>
#include <QWidget>
#include <functional>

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

// The mail settings, kept on the reports tab and saved with the others.
struct MailAccount {
    QString mailbox;
    QString login;
    QString password;
    QString recipients;
};

// The settings tab: the background pictures, the database path, the codes, the timers, the posts,
// the print switch, the logo, the free minutes, and the tariffs with the two current ones. Other
// parts read a setting from here at the moment of use. The form is settingstab.ui.
class SettingsTab : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTab(ConsoleContext& context, QWidget* parent = nullptr);

    // The mail settings to save with the others; the console's to give.
    std::function<MailAccount()> mailAccount;
    // The message time was saved, in seconds: the console's entry countdown follows it.
    std::function<void(int seconds)> messageTimeSaved;

    // --- the settings as they stand now ---
    QString closeCode() const;
    QString certificateCode() const;
    QString reportCode() const;
    int freeMinutes() const;
    QString freeMinutesText() const;
    QString logoText() const;
    bool printingEnabled() const;
    int posts() const;
    int messageSeconds() const;
    int openDelaySeconds() const;
    QString databasePath() const;

    // Puts the settings file's values into the fields. Keys read only when present keep the field's
    // creation value otherwise. Throws when [oldvert] is not a whole number.
    void loadSettings();
    // Shows the pictures, the posts count and the current tariffs' names from the database and the
    // settings file, then the tariff list. A picture that cannot be shown is only reported: returns
    // false then. Throws when the database fails.
    // The line about the owner's page: its address and its certificate's fingerprint.
    void showWebPage(const QString& text);
    bool loadFromDatabase();
    // Fills the tariff grid from the database. With resolveCurrent, also sets both current tariff ids
    // from the rows whose description equals the current tariffs' names (0 when none does; a later
    // row wins).
    void loadTariffList(bool resolveCurrent);

    // --- what the buttons do ---
    void saveSettings();  // "Сохранить настройки"
    void chooseEntryPicture();
    void chooseExitPicture();
    // A picture chosen for the staff (the default one fitted to the screen): stored, shown, in force.
    void usePicture(bool exitGate, const QString& path);
    void chooseDatabaseFile();
    void addTariff();
    void changeTariff();
    void onTariffPicked();
    void setSelfServiceTariff();
    void setOperatorTariff();
    // "Бонусы и номера телефонов…": the customer settings, as saved, in a dialog of their own.
    void openCustomerSettings();
    CustomerSettingsDialog* customerSettings() const { return customerSettings_; }

    // Filters of the two open-file dialogs.
    static QString pictureFilter();
    static QString databaseFilter();

    Dialogs& dialogs() const;

private:
    // Asks for a background picture, shows it in the preview and returns its path; empty when cancelled.
    QString choosePicture(QLabel* preview);
    // The selected row of the tariff list; throws with a clear message when the list is empty.
    int selectedTariffRow() const;
    // The price field's text when it is a price per minute; throws with a clear message otherwise.
    QString checkedPrice() const;

    ConsoleContext& context_;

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
};

}  // namespace lavena
