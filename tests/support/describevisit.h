#pragma once

#include <QString>

#include "domain/records.h"

namespace lavena::test {

// A visit in one line with every field, for comparing visits in tests.
inline QString describe(const Visit& v) {
    return QStringLiteral("#%1 in %2 %3 out %4 %5 phone '%6' post %7 tariff %8 price %9")
        .arg(v.id)
        .arg(v.dateIn.toString(Qt::ISODate), v.timeIn.toString(Qt::ISODate), v.dateOut.toString(Qt::ISODate),
             v.timeOut.toString(Qt::ISODate), v.phone)
        .arg(v.postType)
        .arg(v.tariffId)
        .arg(v.price ? QStringLiteral("'%1'").arg(*v.price) : QStringLiteral("null"));
}

}  // namespace lavena::test
