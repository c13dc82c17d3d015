#pragma once

// Requests the owner's page at a steady rate from a thread of its own, logged in, as a phone left
// open on "Сейчас" would many times over. For the load case and the page's benchmark.

#include <httplib.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "gate/gate.h"
#include "mock/fixedclock.h"

namespace lavena::test {

class PageLoad {
public:
    PageLoad(int port, const QString& certificate, const QString& password, int perSecond)
        : port_(port),
          certificate_(certificate.toStdString()),
          password_(password.toStdString()),
          perSecond_(perSecond) {}
    ~PageLoad() { stop(); }

    void start() {
        stopping_ = false;
        thread_ = std::thread([this] { run(); });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    int served() const { return served_; }
    int failed() const { return failed_; }
    bool loggedIn() const { return loggedIn_; }

private:
    void run() {
        httplib::SSLClient client("127.0.0.1", port_);
        client.set_ca_cert_path(certificate_.c_str());
        client.enable_server_certificate_verification(true);
        client.set_read_timeout(10);
        // As browsers do: a request is not held back until the handshake's last record is acknowledged.
        client.set_tcp_nodelay(true);
        httplib::Params form{{"password", password_}};
        const httplib::Result login = client.Post("/login", form);
        if (!login || login->status != 303 || !login->has_header("Set-Cookie"))
            return;
        loggedIn_ = true;
        const std::string cookie = login->get_header_value("Set-Cookie");
        const httplib::Headers headers{{"Cookie", cookie.substr(0, cookie.find(';'))}};
        const auto gap = std::chrono::microseconds(1000000 / perSecond_);
        auto next = std::chrono::steady_clock::now();
        while (!stopping_) {
            const httplib::Result page = client.Get("/", headers);
            if (page && page->status == 200 && page->body.find("<h1>Сейчас</h1>") != std::string::npos)
                ++served_;
            else
                ++failed_;
            next += gap;
            std::this_thread::sleep_until(next);
        }
    }

    int port_;
    std::string certificate_;
    std::string password_;
    int perSecond_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<int> served_{0};
    std::atomic<int> failed_{0};
};

// A gate at work for a while: a ticket every intervalMs, an entry and the same car's exit in turn,
// through the gate as the terminal calls it, while a probe timer watches how long the event loop is
// ever kept from turning.
struct GateRun {
    int tickets = 0;
    int stored = 0;                // entries stored and exits settled
    int printed = 0;               // tickets on paper or, without a printer, in their PDF file
    std::vector<double> ticketMs;  // each ticket's own time, sorted
    double longestPauseMs = 0;     // the event loop's longest turn, beyond the probe's period
};

inline GateRun runGate(Gate& gate, FixedClock& clock, int seconds, int intervalMs, qint64 firstPhone) {
    GateRun run;
    QEventLoop loop;
    QElapsedTimer probeClock;
    probeClock.start();
    qint64 lastProbe = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = probeClock.nsecsElapsed();
        run.longestPauseMs = std::max(run.longestPauseMs, (now - lastProbe) / 1e6 - 5);
        lastProbe = now;
    });
    int step = 0;
    QTimer tickets;
    tickets.setInterval(intervalMs);
    QObject::connect(&tickets, &QTimer::timeout, [&] {
        const QString phone = QStringLiteral("8%1").arg(firstPhone + step / 2);
        clock.advance(30);
        QElapsedTimer t;
        t.start();
        const TicketPrint* print = nullptr;
        Entry entry;
        Departure departure;
        if (step % 2 == 0) {
            entry = gate.enter(phone, SelfServicePost);
            run.stored += entry.stored ? 1 : 0;
            print = &entry.print;
        } else {
            departure = gate.leave(phone);
            run.stored += departure.outcome == Departure::Settled ? 1 : 0;
            print = &departure.print;
        }
        run.ticketMs.push_back(t.nsecsElapsed() / 1e6);
        run.printed +=
            print->onPaper() || (print->outcome == TicketPrint::SavedAsFile && QFileInfo::exists(print->file))
                ? 1
                : 0;
        ++run.tickets;
        ++step;
    });
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    lastProbe = probeClock.nsecsElapsed();
    probe.start();
    tickets.start();
    loop.exec();
    std::sort(run.ticketMs.begin(), run.ticketMs.end());
    return run;
}

// The gate at work in this thread while something runs on another: tickets every 100 ms until it
// is over.
inline GateRun runGateDuring(Gate& gate, FixedClock& clock, const std::function<void()>& meanwhile) {
    static qint64 phones = 9300000000LL;
    std::atomic<bool> done{false};
    std::thread other([&] {
        meanwhile();
        done = true;
    });
    GateRun all;
    while (!done) {
        const GateRun run = runGate(gate, clock, 1, 100, phones);
        phones += 100;
        all.tickets += run.tickets;
        all.stored += run.stored;
        all.printed += run.printed;
        all.ticketMs.insert(all.ticketMs.end(), run.ticketMs.begin(), run.ticketMs.end());
        all.longestPauseMs = std::max(all.longestPauseMs, run.longestPauseMs);
    }
    other.join();
    std::sort(all.ticketMs.begin(), all.ticketMs.end());
    return all;
}

}  // namespace lavena::test
