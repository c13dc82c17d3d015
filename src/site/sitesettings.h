#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "domain/barrier.h"
#include "domain/loyalty.h"
#include "domain/money.h"
#include "io/inifile.h"
#include "store/store.h"

namespace lavena {

// The mail account the reports and alerts go out with, as staff keep it on the reports tab.
struct MailAccount {
    QString mailbox;
    QString login;
    QString password;
    QString recipients;
};

// The owner's page as lavena.ini describes it. Empty certificate and key: the installation's own.
struct PageSettings {
    QString passwordHash;  // empty: the page is off
    QString listen;
    std::optional<int> port;  // none: not set, or no port number
    QString portText;         // as written
    QString certificate;
    QString key;
};

// Months a visit's phone number is kept after the visit left, at most; 0 keeps them always.
constexpr int kMaxPhoneKeepMonths = 120;

// The settings in force at this wash: the one typed object the gate, the terminal, the tabs, the
// services, the page and the command-line commands read. It is the only code that knows lavena.ini's
// sections and keys.
//
// Three kinds of settings live here. Those staff edit on the console (codes, timers, free minutes,
// posts, printing, logo, offset, tariff names, mail account, database path) are read from the file
// once, at start-up; a change made on the console is in force at once, and the file is written only
// by save() ("Сохранить настройки"). Those the database's settings rows keep (the background
// pictures, the posts, the two current tariffs) are put here by the site as it reads them. Those the
// file alone holds (mail and time servers, alerts, bonus, phone retention, database server, page)
// are read from the file at the moment of use, so an owner's edit counts without a restart.
class SiteSettings : public QObject {
    Q_OBJECT
public:
    // The ranges of the two timers, in seconds.
    static constexpr int kShortestSeconds = 1;
    static constexpr int kLongestSeconds = 100;
    // The free minutes where the file names none.
    static constexpr int kDefaultFreeMinutes = 5;
    // Free minutes beyond a day, or below none, are a typing slip: never granted or charged.
    static constexpr int kMostFreeMinutes = 24 * 60;

    explicit SiteSettings(const QString& appDir, QObject* parent = nullptr);

    QString path() const { return file_.path(); }
    // The folder of the settings file, where the page's certificate and key are kept as well.
    QString folder() const { return file_.folder(); }

    // Reads the settings staff edit from the file. A key that is missing keeps its value; a value
    // that cannot be used gets the default and is named in the returned lines (for the log and the
    // work tab's red line), never thrown. Emits changed() once, then loaded().
    QStringList load();
    // Reads the names of the two current tariffs ([tarifs]); a missing one keeps its value. Read
    // with the tariff list, once the database answers.
    void loadTariffNames();
    // Writes every setting staff edit into the file, key after key; the offset in force becomes the
    // old one and the field's offset comes into force, each at its key. Throws SettingsError at the
    // first key that cannot be written: what came before stays done. Emits saved().
    void save();

    // A whole number as a field of this range takes a text: one that is no whole number becomes the
    // field's minimum (0 without a range), one outside the range the nearer end.
    static int fieldNumber(const QString& text, int minimum, int maximum);
    static int fieldNumber(const QString& text);

    // --- staff's settings, in force as they stand ---
    QString closeCode() const { return closeCode_; }
    QString certificateCode() const { return certificateCode_; }
    QString reportCode() const { return reportCode_; }
    int freeMinutes() const { return freeMinutes_; }
    QString freeMinutesText() const { return freeMinutesText_; }
    QString logoText() const { return logo_; }
    bool printingEnabled() const { return printing_; }
    int posts() const { return posts_; }
    int messageSeconds() const { return messageSeconds_; }
    int openDelaySeconds() const { return openDelaySeconds_; }
    // The offset of the terminal's controls as the field holds it (in force once saved), the one in
    // force, and the one in force before the last save: the terminal's controls move by the
    // difference of the last two.
    int controlsOffsetField() const { return controlsOffsetField_; }
    int controlsOffset() const { return controlsOffset_; }
    int oldControlsOffset() const { return oldControlsOffset_; }
    QString databasePath() const { return databasePath_; }
    QString operatorTariffName() const { return operatorTariffName_; }
    QString selfServiceTariffName() const { return selfServiceTariffName_; }
    MailAccount mailAccount() const { return mail_; }
    // The background picture of a gate's terminal.
    QString picture(bool exitGate) const { return exitGate ? exitPicture_ : entryPicture_; }
    // The current tariffs of the two kinds of post, by id; 0: none (no ticket is priced).
    std::int32_t operatorTariffId() const { return operatorTariffId_; }
    std::int32_t selfServiceTariffId() const { return selfServiceTariffId_; }

    void setCloseCode(const QString& code);
    void setCertificateCode(const QString& code);
    void setReportCode(const QString& code);
    void setFreeMinutes(int minutes);
    void setLogoText(const QString& text);
    void setPrintingEnabled(bool on);
    void setPosts(int posts);
    void setMessageSeconds(int seconds);
    void setOpenDelaySeconds(int seconds);
    void setControlsOffsetField(int offset);
    void setDatabasePath(const QString& path);
    void setOperatorTariffName(const QString& name);
    void setSelfServiceTariffName(const QString& name);
    void setMailAccount(const MailAccount& account);
    void setPicture(bool exitGate, const QString& path);
    void setOperatorTariffId(std::int32_t id);
    void setSelfServiceTariffId(std::int32_t id);
    // A gate's barrier ([barrier_in], [barrier_out]) as written on the settings tab; it comes into
    // force when the settings are saved.
    BarrierSettingsText barrierText(BarrierGate gate) const {
        return gate == BarrierGate::In ? barrierIn_ : barrierOut_;
    }
    void setBarrierText(BarrierGate gate, const BarrierSettingsText& text);
    // The barrier that text describes; a value that cannot be used leaves the gate without one and
    // is named in *problems.
    BarrierSettings barrier(BarrierGate gate, QStringList* problems = nullptr) const;
    static QString barrierSection(BarrierGate gate);

    // --- what the file alone holds, read at the moment of use ---
    // The mail server ("host[:port]"), and the certificate authorities its certificate is checked
    // against; empty for the defaults.
    QString mailServer() const;
    QString mailCertificates() const;
    // Whether alerts are mailed: on unless [alerts] onoff is "0".
    bool alertsOn() const;
    QString timeServer() const;
    // The bonus for regulars as saved; figures out of their ranges switch it off.
    LoyaltyRule loyalty() const;
    // Throws SettingsError when the file cannot be written; the rule is switched on last.
    void setLoyalty(const LoyaltyRule& rule) const;
    // 0 (kept always) also for a value that is no whole number from 0 to kMaxPhoneKeepMonths.
    int phoneKeepMonths() const;
    // [shift] alert_difference: a shift closed with a difference beyond this many roubles is mailed
    // to the owner; 0 mails none. 100 when absent or not a sum of roubles.
    Money shiftAlertDifference() const;
    void setPhoneKeepMonths(int months) const;
    // The database server both gates share, read and never written by the program; none when
    // [db] server is empty: the gates then share the database file of [db] path.
    std::optional<DbServer> databaseServer() const;
    // The database file and the print switch as saved, for a reader that has no console (the page).
    QString savedDatabasePath() const;
    bool savedPrinting() const;
    PageSettings page() const;
    void setPagePasswordHash(const QString& hash) const;

    // What a new installation writes: the example tariffs' names, the database and the codes.
    struct NewInstallation {
        QString databasePath;
        QString operatorTariff;
        QString selfServiceTariff;
        QString closeCode;
        QString certificateCode;
        QString reportCode;
    };
    void writeNewInstallation(const NewInstallation& values) const;

signals:
    // A setting staff edit changed (loaded, typed, picked).
    void changed();
    // The settings were written into the file.
    void saved();
    // The settings were read from the file (start-up).
    void loaded();

private:
    template <typename T>
    void set(T& field, const T& value) {
        if (field == value)
            return;
        field = value;
        emit changed();
    }

    SettingsFile file_;
    // The values a console starts with where the file has none: its controls' creation values.
    QString closeCode_ = QStringLiteral("836152947");
    QString certificateCode_ = QStringLiteral("82468135");
    QString reportCode_ = QStringLiteral("831946");
    int freeMinutes_ = kDefaultFreeMinutes;
    QString freeMinutesText_ = QString::number(kDefaultFreeMinutes);  // asked at every ticket
    QString logo_;
    bool printing_ = false;
    int posts_ = 0;
    int messageSeconds_ = kShortestSeconds;
    int openDelaySeconds_ = kShortestSeconds;
    int controlsOffsetField_ = 0;
    int controlsOffset_ = 0;
    int oldControlsOffset_ = 0;
    QString databasePath_;
    QString operatorTariffName_;
    QString selfServiceTariffName_;
    MailAccount mail_;
    BarrierSettingsText barrierIn_;
    BarrierSettingsText barrierOut_;
    QString entryPicture_;
    QString exitPicture_;
    std::int32_t operatorTariffId_ = 0;
    std::int32_t selfServiceTariffId_ = 0;
};

}  // namespace lavena
