#pragma once

#include <QStringList>

#include "domain/loyalty.h"
#include "gate/desk.h"
#include "gate/state.h"
#include "print/printer.h"
#include "store/store.h"

namespace lavena {

// Keeps what staff would see: the lists refreshed, the tickets that did not come out.
class RecordingDesk final : public GateDesk {
public:
    // Held by reference: the AppState must outlive the desk.
    explicit RecordingDesk(AppState& state) : state_(state) {}

    CurrentTariffs currentTariffs() const override { return tariffs; }
    int freeMinutes() const override { return 5; }
    QString freeMinutesText() const override { return QStringLiteral("5"); }
    QString logoText() const override { return {}; }
    bool printingEnabled() const override { return printing; }
    LoyaltyRule loyalty() const override { return rule; }
    bool operatorPostBusy() const override { return operatorBusy; }
    void markOperatorPostBusy() override { operatorBusy = true; }
    // With databaseAway set it throws DbError before touching postsFree; otherwise postsFree is
    // freePosts > 0, so the default 2 gives true and 0 gives false.
    void refreshLists() override {
        if (databaseAway)
            throw DbError("server closed the connection unexpectedly");
        state_.postsFree = freePosts > 0;
    }
    void visitsChanged() override { ++changes; }
    void ticketNotPrinted(const QString& ticket, const QString& why) override {
        // Each entry reads "ticket: why", in the order the gate reported them.
        notPrinted << ticket + QStringLiteral(": ") + why;
    }

    CurrentTariffs tariffs;
    bool printing = true;
    LoyaltyRule rule;
    bool operatorBusy = false;
    bool databaseAway = false;
    int freePosts = 2;
    int changes = 0;
    QStringList notPrinted;

private:
    AppState& state_;
};

// A printer that keeps each form's captions, or says why it printed nothing.
class MemoryPrinter final : public PrintOutput {
public:
    enum Mode { Prints, NoPrinter, Refuses };
    // Refuses throws before recording anything; NoPrinter records the captions and then returns
    // false with a path.
    PrintResult print(const Layout& layout) override {
        if (mode == Refuses) {
            PrinterState state;
            state.name = QStringLiteral("kiosk");
            state.condition = PrinterCondition::NoPaper;
            throw PrintError(state, JobState::Unknown, QString());
        }
        // Only the title band's labels count, joined with bars at both ends: labels "a" and "b"
        // give "|a|b|", no labels give "||".
        QStringList captions;
        for (const LayoutLabel& label : layout.title.labels)
            captions << label.text;
        printed << QLatin1Char('|') + captions.join(QLatin1Char('|')) + QLatin1Char('|');
        if (mode == NoPrinter)
            return {false, QStringLiteral("/data/print/ticket.pdf")};
        return {};
    }
    Mode mode = Prints;
    QStringList printed;
};

}  // namespace lavena
