#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "site/chainday.h"
#include "site/pagefigures.h"

namespace lavena {

// The pages, in Russian, readable on a 360 px wide phone. No script anywhere; the style sheet is the
// page's own (/style.css).
QByteArray loginPage(const QString& message = {});
QByteArray nowPage(const NowStatus& status);
QByteArray periodPage(const PeriodStatus& period);
// "Сеть", at a head office: each site and the whole chain today; error when the head office's own
// server could not be read.
QByteArray chainPage(const ChainToday& chain, const QDateTime& at, const QString& error = {});
QByteArray pageStyle();

}  // namespace lavena
